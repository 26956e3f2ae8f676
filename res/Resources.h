#pragma once

#include "platform/DialogTemplate.h"
#include "platform/MenuTemplate.h"

#include <QIcon>
#include <QString>

// The program's resources by id: dialog templates, menus, strings and the icon.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
QString LoadResString(int id);
QIcon LoadAppIcon();
