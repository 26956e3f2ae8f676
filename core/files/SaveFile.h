#pragma once

#include <string>
#include <string_view>

// Files of the program's own (journals, rule sets, tables), written so that a failure or a
// crash never leaves half a file.

// All of bytes to fd, through short writes and interruptions; false with errno set.
bool WriteAll(int fd, std::string_view bytes);

enum SaveStep
{
    SaveMake,   // no new file could be made beside the path
    SaveWrite,  // writing or syncing it failed
    SaveRename, // it could not take the path's name
};

// Writes text to a new file beside path, syncs it, and renames it over path, so that path
// holds either what it held or all of text. False, with the step that failed and its errno,
// when it could not; then nothing is left behind.
bool SaveFileAside(const std::string& path, std::string_view text, SaveStep* step, int* code);

// Makes the folder and every missing one above it, private to the user as XDG wants; false,
// with the folder that could not be made and errno, when one cannot be.
bool MakeFolders(const std::string& folder, std::string* failed, int* code);
// The same, the reason in *error: "the folder F cannot be made: ...".
bool CreateFolders(const std::string& folder, std::string* error);

// An XDG base folder: $variable when it is absolute (XDG wants a relative one ignored),
// otherwise the home folder followed by underHome ("/.local/share").
std::string XdgFolder(const char* variable, const char* underHome);
