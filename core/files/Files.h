#pragma once

#include "text/StringList.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

class CFolderListing;

// True when something (a file, a folder, even a dangling link) exists at the path.
bool PathExists(const CString& path);

// `to` was found on disk and differs from `from` only in letter case: true when it is `from`
// itself, found by a file system that ignores case, not another file or another link of
// it. The listing serves many such questions about one folder.
bool IsCaseAlias(const CString& from, const CString& to, CFolderListing& listing);

// True when the folder, read afresh, lists exactly this name (bytes, letter case and all):
// a file system that ignores case may find a spelling it does not list.
bool FolderHasName(const std::string& folder, const std::string& name);

// True when the path names a folder or a link to one.
bool IsFolder(const CString& path);

// The full paths of the entries directly inside a folder, in the natural order of their
// names in the user's locale: names starting with '.' and folders (links followed) are
// left out. Empty when the folder cannot be read, with the errno in *error (0 otherwise),
// and when a stop is requested (ECANCELED); *read counts the entries taken so far, for a
// reader on another thread.
CStringList ListFolderFiles(const CString& folder, int* error = nullptr, std::stop_token stop = {},
                            std::atomic<std::size_t>* read = nullptr);

// What a move makes on the way where the file system refuses RENAME_NOREPLACE, told before
// it is made, so that a record of it survives a crash in between.
enum MoveStepKind
{
    MoveStepAside, // a private name that may take the file, or a second name of it, from source
    MoveStepClaim, // an empty entry of our own, for the file at source to be renamed onto
    MoveStepLink,  // a second name of the file at source
    // A private name in the folder that takes the file at source out of a cycle of names,
    // until the other moves of the cycle are made.
    MoveStepPrivate,
    // The file at source and the one at path trade names in one call.
    MoveStepExchange,
    // The file at source goes to path, inside a folder that moves after it and takes it to
    // its new name.
    MoveStepVia,
};

struct MoveStep
{
    MoveStepKind m_kind;
    std::string_view m_path;
    std::string_view m_source;
};

// Takes the steps down before they are taken; false stops the move before any of them, so
// that nothing is made that is not on record.
using MoveStepSink = std::function<bool(const MoveStep* steps, std::size_t count)>;

// Moves a file or folder; never replaces anything at the target, also where the file system
// refuses RENAME_NOREPLACE or hard links, and never takes the old name from a file that
// another program saved there meanwhile. On failure the system's error text is put in
// *error, followed by where the file is when it has left its old name all the same.
bool MoveFileNoReplace(const CString& from, const CString& to, CString* error);
// The same for paths already made into the bytes the system sees, as PathBytes makes
// them: a long run converts the next paths while a move is under way.
// `steps`, when given, hears of every private name and claim before it is made.
bool MoveFileNoReplaceBytes(const std::string& from, const std::string& to, CString* error,
                            const MoveStepSink* steps = nullptr);
// A name in the folder that no other program makes and that this process has not given
// before: the process, a random token and a serial number.
std::string PrivateNameIn(const std::string& folder);
// The files at the two paths trade names in one renameat2(RENAME_EXCHANGE). *refused tells a
// file system that does not take the flag (EINVAL, ENOSYS, EOPNOTSUPP), where nothing
// happened; the error text goes to *error.
bool ExchangeFiles(const std::string& first, const std::string& second, CString* error,
                   bool* refused);
// The bytes of a path; false when it cannot name anything (it holds a NUL).
bool PathBytes(const CString& path, std::string* bytes);
