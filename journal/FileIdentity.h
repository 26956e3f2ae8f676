#pragma once

#include "journal/JournalEntry.h"

#include <string>

// Takes the identity of what is at path (a link itself, not what it points to) into the
// entry's device, inode and birth time; false, leaving them alone, when nothing is there.
bool TakeIdentity(const std::string& path, JournalEntry* entry);

struct FileAtPath
{
    bool m_bThere = false;    // something is at the path
    bool m_bSameFile = false; // and it is the entry's file
};

// What is at path, and whether it is the file the entry names. A birth time counts only
// when both the entry and the disk have one.
FileAtPath LookAt(const std::string& path, const JournalEntry& entry);
