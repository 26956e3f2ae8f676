#pragma once

#include "widgets/DialogTemplate.h"
#include "widgets/MenuTemplate.h"

#include <span>

// Each part of the program keeps its templates in a file of its own.
std::span<const DialogTemplate> RenameDialogTemplates();
std::span<const DialogTemplate> RuleEditDialogTemplates();
std::span<const MenuTemplate> RuleEditMenuTemplates();
