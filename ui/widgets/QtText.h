#pragma once

#include "text/CString.h"

#include <QString>

// Display conversions between the core's text and Qt's. A raw byte of a name that is not
// UTF-8 shows as U+FFFD; the path itself is never rebuilt from what is displayed.
QString ToQString(const CString& text);
CString FromQString(const QString& text);
