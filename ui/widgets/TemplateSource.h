#pragma once

#include "widgets/DialogTemplate.h"
#include "widgets/MenuTemplate.h"

#include <QIcon>

// What the window layer builds windows from: the program's dialog templates, menus and icon
// by id. The window layer only declares them; the program's resources define them, so that
// no include runs from the window layer up to the program.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
QIcon LoadAppIcon();
