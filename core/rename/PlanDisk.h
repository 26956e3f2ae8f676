#pragma once

#include "text/CString.h"

#include <cstddef>
#include <cstdint>

enum PlanFolderState
{
    FolderPresent = 0,
    FolderMissing = 1,
    FolderNotAFolder = 2,  // something else is at the path
    FolderUnreachable = 3, // it cannot be looked at (no right to, a loop of links)
};

// Which names a folder's file system refuses beyond those no system takes.
enum PlanNames
{
    NamesAny = 0,
    NamesFat = 1,      // FAT and exFAT, as Windows reads them: no : " \ and the like
    NamesFatAscii = 2, // fusefat, which also makes no name beyond printable ASCII
};

// What the plan needs to know of a folder that files are to be moved into.
struct PlanFolder
{
    PlanFolderState m_state = FolderPresent;
    long m_nNameMax = 255;       // longest name in bytes
    std::uint64_t m_nDevice = 0; // the file system it is on
    // Renaming a folder there loses what it holds (fusefat does, plain mv too).
    bool m_bLosesFolderContents = false;
    // Names that differ only in letter case are one name there (FAT, exFAT).
    bool m_bIgnoresCase = false;
    PlanNames m_names = NamesAny;
    // 0 when the user may make and remove names there, else why not (EACCES, EROFS).
    int m_nNoWrite = 0;
    // The folder is sticky (as /tmp) and neither the user's nor may the user ignore that:
    // only the user's own files there may be renamed.
    bool m_bOwnFilesOnly = false;
    // The file system's name where it renames nothing at all (proc, sysfs), else null.
    const char* m_pszNoRenames = nullptr;
};

// Everything the plan asks of the disk, so that the plan can be worked out against a disk
// made up by a test. The plan asks about each folder once, but it asks from several threads
// at once, so every member must be safe to call concurrently.
class CPlanDisk
{
public:
    virtual ~CPlanDisk() = default;

    // Something (even a dangling link) is at the path.
    virtual bool Exists(const CString& path) = 0;
    // `to` was found on disk and equals `from` but for letter case: true when what was
    // found is `from` itself (a file system that ignores case), false when it is another
    // file or another name of the same file.
    virtual bool IsSameFile(const CString& from, const CString& to) = 0;
    virtual PlanFolder GetFolder(const CString& folder) = 0;
    // The path names a folder, or a link to one.
    virtual bool IsFolder(const CString& path) = 0;
    // The file to be renamed is still at its path. A disk made up by a test may leave this
    // out: then its files are all there.
    virtual bool IsStillThere(const CString& /*path*/) { return true; }
    // The file there belongs to the user; asked only in a folder with m_bOwnFilesOnly.
    virtual bool IsOwnFile(const CString& /*path*/) { return true; }
    // Exists and IsStillThere are about to be asked about names directly in the folder: up
    // to `files` times about files of the plan, which are there as a rule, and up to
    // `others` times about other names, which as a rule are not; from about `threads`
    // threads at once. The disk may read the folder once where that takes less time than
    // those look-ups. Called at most once for each folder as the plan spells it, before any
    // of those look-ups.
    virtual void ExpectLookUps(const CString& /*folder*/, std::size_t /*files*/,
                               std::size_t /*others*/, std::size_t /*threads*/)
    {
    }
    // The same, as soon as the plan starts, for the folders that the files are in: lookUps
    // counts their files there, and ExpectLookUps follows with as many files where the plan
    // gets that far. The disk may begin reading the folder at once where that many
    // look-ups are worth it, while the rules work out the new names. Called at most once for
    // each folder, on a thread of its own, at the same time as anything else.
    virtual void ExpectLookUpsSoon(const CString& /*folder*/, std::size_t /*lookUps*/) {}
};
