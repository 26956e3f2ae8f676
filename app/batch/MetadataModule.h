#pragma once

#include <string>

// The metadata readers of the batch command live in a module of their own, loaded when a
// rule first needs them: exiv2, TagLib and MediaInfo, with the dozens of libraries they
// bring, would otherwise be mapped and relocated by every start, also where no rule reads
// a file's metadata (most batches). The readers' first call loads it, if nothing did before.

// Where the module is, beside the program or where the package puts it.
std::string MetadataModulePath();
// Loads the module now; false, with the reason in *error, when it cannot be used.
bool LoadMetadataModule(std::string* error);
