#pragma once

#include "widgets/TemplateSource.h"

#include <QString>

// The program's resources by id: dialog templates, menus and the icon, as the window layer
// finds them, and strings.
QString LoadResString(int id);
