#pragma once

#include "journal/History.h"
#include "journal/JournalReader.h"
#include "journal/StrandedSteps.h"
#include "names/NameMatch.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "rules/RenameScope.h"
#include "rules/RuleList.h"
#include "rules/TypedNames.h"
#include "text/StringList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// What a run needs from the face that started it: how far it is, when to stop, and the
// answer to the one question a run may have to ask. A window answers with a box, the batch
// command with its flags.
struct SessionRunCallbacks
{
    std::stop_token m_stop;
    // Before each move, on the running thread, as RenameRunOptions has it.
    std::function<void(std::size_t done, std::size_t total, const CString& current)> m_progress;
    // After each move that was made, once the journal has it, on the running thread; as
    // RenameRunOptions::m_moved, so it should only take the figure.
    std::function<void(std::size_t index)> m_moved;
    // The history cannot be written, so the batch could not be undone: true to go on all the
    // same. Nothing has moved when it is asked. Without an answer the run does not start.
    std::function<bool(const std::string& reason)> m_goOnWithoutHistory;
};

enum SessionRunState
{
    SessionRunDone = 0,     // every move was made
    SessionRunStopped = 1,  // stopped on request; m_run says where
    SessionRunFailed = 2,   // a move failed; m_run says which and why
    SessionRunDeclined = 3, // nothing moved: without a history the face said no
};

struct SessionRunResult
{
    SessionRunState m_state = SessionRunDeclined;
    RenameRunResult m_run{-1, {}};
    // How many moves of the plan were made: the first m_nMoved, or in an ordered plan those
    // that WasMoved(m_run, index) tells.
    std::size_t m_nMoved = 0;
    std::string m_strBatchId;   // the journal's id; empty when the batch has none
    std::string m_strNoHistory; // why the history could not be written, when it could not
};

// One rename session: the file set, the rule chain and the scope, and what is done with them
// (the plan, the run with its journal, undo and the history), for any face. It holds no
// window and asks nothing itself: progress, stop and questions come through callbacks.
class CRenameSession
{
public:
    // historyFolder: where the journals live; HistoryFolder() for the user's own.
    explicit CRenameSession(std::string historyFolder);

    CStringList& Files() { return m_files; }
    const CStringList& Files() const { return m_files; }
    CRuleList& Rules() { return m_rules; }
    const CRuleList& Rules() const { return m_rules; }
    RenameScope& Scope() { return m_scope; }
    RenameScope GetScope() const { return m_scope; }
    void SetScope(RenameScope scope) { m_scope = scope; }
    // The new paths typed by hand or taken from a list, which stand in place of the rules'
    // results; not part of a rule set.
    CTypedNames& TypedNames() { return m_typed; }
    const CTypedNames& TypedNames() const { return m_typed; }
    // The names of the list become typed names of the files it names: a list of one column
    // names the files in their order, a list of two the files by their old path. A name that
    // starts with "/" is a new path; any other is the new scope part.
    NameListOutcome TakeNameList(const NameList& list);
    const std::string& GetHistoryFolder() const { return m_strHistoryFolder; }
    void SetHistoryFolder(std::string folder) { m_strHistoryFolder = std::move(folder); }

    // The plan of the file set under the chain and the scope, judged against the disk.
    CRenamePlan Plan(const RenamePlanOptions& options = {}) const;

    // Runs the plan as it stands (the face judges it first): the batch goes to the history,
    // synced, before the first move, and its end is recorded after the last; the oldest
    // journals are then pruned. undoOf names the batch this run undoes, or is empty.
    SessionRunResult Run(const CRenamePlan& plan, const std::string& undoOf,
                         const SessionRunCallbacks& callbacks) const;

    // The heads of the batches in the history, newest first; *error says why, when the
    // history's folder cannot be read.
    std::vector<JournalBatch> ReadHistory(std::string* error = nullptr) const;
    // The rows of the history window for those heads, each batch's entries streamed.
    std::vector<HistoryItem> DescribeHistory(const std::vector<JournalBatch>& heads,
                                             const HistoryTexts& texts = PlainHistoryTexts()) const;
    // Of those heads, the newest rename that is not an undo and not wholly undone, or npos.
    std::size_t FindLastRename(const std::vector<JournalBatch>& heads) const;
    // The batch of a head, read whole.
    JournalBatch ReadBatch(const JournalBatch& head) const;
    // The newest rename that is not an undo and not wholly undone, read whole; none when
    // there is none. A batch whose journal is damaged comes back with its problem set.
    std::optional<JournalBatch> ReadLastRename(std::string* error = nullptr) const;
    // The batch with the id, read whole; none when the history holds no such journal.
    std::optional<JournalBatch> FindBatch(const std::string& id) const;
    // Puts right what a move that the program's end cut short left on the way (a file under
    // a private name, an empty name of ours), as if that move had never happened; to be done
    // before its undo is planned.
    MendResult MendStranded(const JournalBatch& batch) const;
    // The inverse moves of a batch, each judged against the disk; empty when stopped.
    CRenamePlan PlanUndo(const JournalBatch& batch, const RenamePlanOptions& options = {}) const;
    // Takes out of an undo plan the entries that are not OK, which stay where they are, in
    // place: a million entries are big. Returns how many were taken out.
    static std::size_t KeepWaysBack(CRenamePlan* plan);
    // Runs the entries of an undo plan that are OK, recorded as an undo of the batch undoOf;
    // the others are taken out of *plan, which then holds the moves that were run, in order.
    // *skipped gets how many were left where they are.
    SessionRunResult RunUndo(CRenamePlan* plan, const std::string& undoOf,
                             const SessionRunCallbacks& callbacks, std::size_t* skipped) const;

private:
    std::string m_strHistoryFolder;
    CStringList m_files;
    CRuleList m_rules;
    RenameScope m_scope = ScopeName;
    CTypedNames m_typed;
};
