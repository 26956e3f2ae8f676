#pragma once

#include "journal/JournalEntry.h"

#include <string>

class CFolderListing;

// Takes the identity of what is at path (a link itself, not what it points to) into the
// entry's device, inode, birth time, size and time of change; false, leaving them alone,
// when nothing is there.
bool TakeIdentity(const std::string& path, JournalEntry* entry);

// How what is at a path was judged against the file an entry names.
enum FileMatch
{
    MatchNone = 0,
    // By device and inode, with the birth time where both have one; where a file system
    // cannot vouch for its numbers, size and time of change agree too.
    MatchSame = 1,
    // The numbers cannot hold (a FUSE file system, which numbers its files afresh at each
    // mount, or another device number), and they differ; the path, size and time of change
    // agree.
    MatchSizeAndTime = 2,
    // Neither proven nor ruled out: the size or time of change differ, and the numbers agree
    // with no birth time to prove it (a newcomer may have the freed number), or cannot hold.
    // The file may have changed since, or be another one: it is not to be moved.
    MatchUnproven = 3,
};

struct FileAtPath
{
    bool m_bThere = false;    // something is at the path
    bool m_bSameFile = false; // and it is the entry's file (MatchSame or MatchSizeAndTime)
    FileMatch m_match = MatchNone;
};

// What is at path, and whether it is the file the entry names.
FileAtPath LookAt(const std::string& path, const JournalEntry& entry);

// The entry's file moved: it is at its new path, and not at its old one (a second link of
// it could be there), except as the same entry under the old letter case on a file system
// that ignores case. The listing serves the entries of one batch, which share folders.
bool EntryMovedOnDisk(const JournalEntry& entry, CFolderListing& listing);
