#pragma once

#include <string>

// The process's current folder as the bytes the system gives; empty when it cannot be told.
std::string WorkingFolder();

// The path from the root, a relative one taken from the folder. Empty and "." parts go, as
// they name the same file; ".." stays, since a link before it may lead elsewhere. Without a
// folder a relative path stays as it is.
std::string AbsolutePath(const std::string& path, const std::string& folder);
