/*
 * Supplies empty spans of dialog and menu templates for rule editing.
 */
#include "res/ResourceIds.h"
#include "res/ResourceTables.h"

std::span<const DialogTemplate> RuleEditDialogTemplates()
{
    return {};
}

std::span<const MenuTemplate> RuleEditMenuTemplates()
{
    return {};
}
