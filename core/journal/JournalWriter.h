#pragma once

#include "files/Files.h"
#include "journal/JournalEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum JournalOutcome
{
    JournalUnfinished = 0, // no end was written: the program stopped in the middle
    JournalComplete = 1,
    JournalStopped = 2, // the user stopped it
    JournalFailed = 3,  // a move failed
};

// The journal of one batch, written before its first move. Its format is described in
// docs/journal-format.md.
class CJournalWriter
{
public:
    // Makes the batch's journal in folder (made, private to the user, when missing) with
    // every entry, and has it on disk, file and folder synced, before it returns: the moves
    // may start only then. undoOf names the batch this one undoes, or is empty. Null, with
    // the reason in *error, when the journal cannot be written.
    static std::unique_ptr<CJournalWriter> Begin(const std::string& folder,
                                                 const std::vector<JournalEntry>& entries,
                                                 const std::string& undoOf, std::string* error);
    // The same for `count` entries that `fill` makes, on every core, into an entry that
    // each worker reuses: a big batch is looked up and written in one pass.
    using EntryFiller = std::function<void(std::size_t index, JournalEntry* entry)>;
    static std::unique_ptr<CJournalWriter> Begin(const std::string& folder, std::size_t count,
                                                 const EntryFiller& fill, const std::string& undoOf,
                                                 std::string* error);
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;
    ~CJournalWriter();

    // The move of entry `index` was made. Kept and written now and then, never synced: after
    // a crash the disk says what moved.
    void Moved(std::size_t index);
    // The move of entry `index` was taken back, or its file came back from a private name to
    // its old name, as a chain or cycle that failed part-way is taken back.
    void Reversed(std::size_t index);
    // The move of entry `index` is about to make these private names or claims. Written at
    // once, with the progress kept so far, before any of them is made; not synced: a killed
    // program loses nothing of it. False when it cannot be written, and then the move must
    // not take them.
    bool Step(std::size_t index, const MoveStep* steps, std::size_t count);
    // The run is about to make this folder for new paths; written at once, before it is
    // made. False when it cannot be written, and then the folder must not be made.
    bool MakingFolder(const std::string& path);
    // The run made it, and it has this identity: only such a folder is ours to remove.
    void MadeFolder(const std::string& path, std::uint64_t device, std::uint64_t inode);
    // moved: how many entries are at their new paths.
    void End(JournalOutcome outcome, std::size_t moved);

    const std::string& GetId() const { return m_strId; }
    const std::string& GetPath() const { return m_strPath; }

private:
    CJournalWriter(int fd, std::string id, std::string path);
    bool Flush();

    int m_fd;
    std::string m_strId;
    std::string m_strPath;
    std::string m_pending; // progress lines not written yet
    std::size_t m_nPendingMoves = 0;
};
