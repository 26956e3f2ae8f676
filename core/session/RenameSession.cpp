/*
 * Ties the file set, rules, scope and typed names to planning, running and undoing renames. Plan
 * builds a plan from them, and Run carries a plan out while a journal in the history folder
 * records each step. Undo goes the same way: a batch is read back from its journal, PlanUndo makes
 * the inverse plan, and RunUndo drops what cannot go back and hands the rest to Run. Running and
 * reading the history change no member of the session.
 */
#include "session/RenameSession.h"

#include "journal/BatchEntries.h"
#include "journal/JournalWriter.h"
#include "journal/UndoPlan.h"
#include "names/NameList.h"

#include <memory>
#include <utility>

CRenameSession::CRenameSession(std::string historyFolder)
    : m_strHistoryFolder(std::move(historyFolder))
{
}

CRenamePlan CRenameSession::Plan(const RenamePlanOptions& options) const
{
    // A function the caller put in the options wins over the session's typed names. Only when the
    // session has to add its own are the options copied.
    if (m_typed.IsEmpty() || options.m_typedNewPath)
        return PlanRenames(m_files, m_scope, m_rules, options);
    RenamePlanOptions typed = options;
    typed.m_typedNewPath = m_typed.NewPathsOf(m_files);
    return PlanRenames(m_files, m_scope, m_rules, typed);
}

NameListOutcome CRenameSession::TakeNameList(const NameList& list)
{
    // The list is matched into a copy, which replaces the session's names only when it is
    // accepted, so a refused list leaves them as they were. The copy is cheap, as it shares its
    // storage until it is changed.
    CTypedNames typed = m_typed;
    NameListOutcome outcome = MatchNameList(list, m_files, m_scope, &typed);
    if (!outcome.m_bRefused)
        m_typed = std::move(typed);
    return outcome;
}

SessionRunResult CRenameSession::Run(const CRenamePlan& plan, const std::string& undoOf,
                                     const SessionRunCallbacks& callbacks) const
{
    SessionRunResult result;
    // Before the first move the batch goes to the history, synced to disk, so that it can be
    // undone even after a crash. Without it, the face decides; nothing has moved yet.
    std::string journalError;
    std::unique_ptr<CJournalWriter> journal = CJournalWriter::Begin(
        m_strHistoryFolder, plan.size(),
        [&plan](std::size_t index, JournalEntry* entry) { BatchEntry(plan, index, entry); }, undoOf,
        &journalError);
    if (!journal)
    {
        result.m_strNoHistory = journalError;
        // A missing callback counts as a no. The result then keeps its default state,
        // SessionRunDeclined, with the reason in m_strNoHistory.
        if (!callbacks.m_goOnWithoutHistory || !callbacks.m_goOnWithoutHistory(journalError))
            return result;
    }
    else
        result.m_strBatchId = journal->GetId();

    RenameRunOptions options;
    options.m_stop = callbacks.m_stop;
    options.m_progress = callbacks.m_progress;
    // The journal hears of a move before the caller does, so whatever the caller is told of is
    // already recorded. When the run goes on without history, journal is null and only the caller
    // is told.
    options.m_moved = [&journal, &callbacks](std::size_t index)
    {
        if (journal)
            journal->Moved(index);
        if (callbacks.m_moved)
            callbacks.m_moved(index);
    };
    options.m_reversed = [&journal](std::size_t index)
    {
        if (journal)
            journal->Reversed(index);
    };
    // Every name a move makes on the way is on record before it is made.
    if (journal)
    {
        options.m_step = [&journal](std::size_t index, const MoveStep* steps, std::size_t count)
        { return journal->Step(index, steps, count); };
        options.m_makingFolder = [&journal](const std::string& folder)
        { return journal->MakingFolder(folder); };
        options.m_madeFolder = [&journal](const MadeFolder& folder)
        { journal->MadeFolder(folder.m_strPath, folder.m_nDevice, folder.m_nInode); };
    }
    result.m_run = RunRenames(plan, options);
    // A negative m_nFailed means complete and is tested first, so m_bStopped only tells a stop
    // from a failure in a run that did not finish. The journal's end below is chosen by the same
    // tests and agrees with m_state.
    const bool complete = result.m_run.m_nFailed < 0;
    result.m_nMoved = result.m_run.m_nMoved;
    result.m_state = complete                  ? SessionRunDone
                     : result.m_run.m_bStopped ? SessionRunStopped
                                               : SessionRunFailed;
    if (journal)
    {
        journal->End(complete                  ? JournalComplete
                     : result.m_run.m_bStopped ? JournalStopped
                                               : JournalFailed,
                     result.m_nMoved);
        // The writer is destroyed before pruning starts. The callbacks above refer to this
        // pointer, so they must not be called from here on.
        journal.reset();
        PruneHistory(m_strHistoryFolder);
    }
    return result;
}

std::vector<JournalBatch> CRenameSession::ReadHistory(std::string* error) const
{
    // The leading :: is needed: inside the class the plain name finds this method and hides the
    // free function. The same holds for the other calls written so below.
    return ::ReadHistory(m_strHistoryFolder, JournalHead, error);
}

std::vector<HistoryItem> CRenameSession::DescribeHistory(const std::vector<JournalBatch>& heads,
                                                         const HistoryTexts& texts) const
{
    return ::DescribeHistory(heads, FolderEntries(m_strHistoryFolder), texts);
}

std::size_t CRenameSession::FindLastRename(const std::vector<JournalBatch>& heads) const
{
    return ::LastRename(heads, FolderEntries(m_strHistoryFolder));
}

JournalBatch CRenameSession::ReadBatch(const JournalBatch& head) const
{
    return ReadJournal(JournalPath(m_strHistoryFolder, head.m_strId));
}

std::optional<JournalBatch> CRenameSession::ReadLastRename(std::string* error) const
{
    // Which batch that is can be told from the journals' heads; only its own is read whole.
    const std::vector<JournalBatch> heads = ReadHistory(error);
    const std::size_t last = FindLastRename(heads);
    if (last == std::string::npos)
        return std::nullopt;
    return ReadBatch(heads[last]);
}

std::optional<JournalBatch> CRenameSession::FindBatch(const std::string& id) const
{
    // Only the heads are read to compare ids, and just the journal that matches is read in full.
    for (const JournalBatch& head : ReadHistory())
        if (head.m_strId == id)
            return ReadBatch(head);
    return std::nullopt;
}

MendResult CRenameSession::MendStranded(const JournalBatch& batch) const
{
    return ::MendStranded(batch);
}

CRenamePlan CRenameSession::PlanUndo(const JournalBatch& batch,
                                     const RenamePlanOptions& options) const
{
    return ::PlanUndo(batch, options);
}

std::size_t CRenameSession::KeepWaysBack(CRenamePlan* plan)
{
    // Usually every entry goes back, and the plan stays as it is, shared and not copied.
    if (plan->empty() || PlanIsAllOK(*plan))
        return 0;
    // Counted before the plan is replaced, as the result is the difference: of 5 entries with 3
    // OK, the plan keeps 3 and 2 is returned.
    const std::size_t planned = plan->size();
    CRenamePlan back;
    for (const RenamePlanEntry& entry : *plan)
        if (entry.m_status == StatusOK)
            back.push_back(entry);
    back.SetFolders(plan->ShareFolders());
    // What is left may still wait for each other (a cycle taken back): ordered again.
    OrderPlan(&back);
    *plan = std::move(back);
    return planned - plan->size();
}

SessionRunResult CRenameSession::RunUndo(CRenamePlan* plan, const std::string& undoOf,
                                         const SessionRunCallbacks& callbacks,
                                         std::size_t* skipped) const
{
    *skipped = KeepWaysBack(plan);
    // With nothing left to take back, no journal is begun. The caller gets a default result, whose
    // state is SessionRunDeclined, and *skipped is already set.
    if (plan->empty())
        return {};
    return Run(*plan, undoOf, callbacks);
}
