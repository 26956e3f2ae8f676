#pragma once

#include "text/CString.h"

#include <vector>

// Varied, repeatable file names of the kinds users rename in bulk: camera photos, songs,
// documents; 10 to 80 characters, with accents, non-Latin scripts and emoji now and then.
std::vector<CString> MakeBenchNames(int count, unsigned seed = 20261222);
