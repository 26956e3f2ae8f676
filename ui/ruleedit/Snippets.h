#pragma once

#include "text/CString.h"

// The text that a snippet menu's item types into its field; empty for any other id.
CString SnippetText(int menuId, unsigned command);
