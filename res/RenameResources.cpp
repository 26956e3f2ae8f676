/*
 * Supplies the rename dialog templates as an empty span.
 */
#include "res/ResourceIds.h"
#include "res/ResourceTables.h"

std::span<const DialogTemplate> RenameDialogTemplates()
{
    return {};
}
