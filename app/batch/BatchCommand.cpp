/*
 * Carries out one parsed kelvane-batch request from start to exit code: the action picks a rename,
 * an undo or a history listing, and all three work on the one session held by the object. A rename
 * fills that session in a fixed order (rules, scope, files, then names), makes a plan from it, and
 * either shows the plan or runs it. An undo finds a recorded batch, mends and plans it, then runs
 * it through the session too. Results go to m_out and messages to m_err, so a script can read the
 * first without the second. The flag behind m_pMoving is raised just around the session's two run
 * calls.
 */
#include "batch/BatchCommand.h"

#include "batch/MetadataModule.h"
#include "files/AbsolutePath.h"
#include "files/Files.h"
#include "journal/JournalText.h"
#include "names/NameList.h"
#include "rename/StatusWord.h"
#include "rules/JsonText.h"
#include "rules/MetadataRule.h"
#include "rules/RuleSet.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{

using Json = nlohmann::ordered_json;

// A field of a line of output: as in the journal and the saved tables, so that no name can
// break a line or a field, and every name can be read back byte for byte.
std::string Field(const CString& text)
{
    return EscapeField(text.ToUtf8());
}

// One entry of the plan as a JSON object. The "reason" key is present only when there is a reason,
// so readers must test for it rather than expect an empty string.
Json EntryJson(const RenamePlanEntry& entry)
{
    Json json{{"status", StatusWord(entry.m_status)},
              {"old", TextToJson(entry.m_strOldPath)},
              {"new", TextToJson(entry.m_strNewPath)}};
    if (!entry.m_strReason.IsEmpty())
        json["reason"] = TextToJson(entry.m_strReason);
    return json;
}

Json PlanJson(const CRenamePlan& plan)
{
    // Made as an array from the start, because a default Json is null: an empty plan must come out
    // as [] and not as null. The entries keep the plan's order, and ReportRun relies on that when
    // it adds to them by index.
    Json entries = Json::array();
    for (const RenamePlanEntry& entry : plan)
        entries.push_back(EntryJson(entry));
    return entries;
}

const char* StateName(SessionRunState state)
{
    switch (state)
    {
    case SessionRunDone:
        return "done";
    case SessionRunStopped:
        return "stopped";
    case SessionRunFailed:
        return "failed";
    case SessionRunDeclined:
        return "declined";
    }
    // Reached only by a value outside the cases above. The switch has no default case, so that a
    // compiler can warn when a new state is not handled here.
    return "";
}

std::string Quoted(const CString& path)
{
    // The text is escaped first and the quotes are added after, so the outer quotes are not
    // escaped themselves.
    std::string text = Field(path);
    text.insert(text.begin(), '"');
    text.push_back('"');
    return text;
}

// The report's line of a move that was made.
void AppendRenamed(std::string* text, const CRenamePlan& plan, std::size_t index)
{
    *text += "Renamed\t";
    AppendEscaped(text, plan.GetOldPathBytes(index));
    *text += '\t';
    AppendEscaped(text, plan.GetNewPathBytes(index));
    *text += '\n';
}

// The cast gives null for a rule of another kind, so the first rule that is a CMetadataRule
// settles the answer. An empty list gives false, and Rename then does not load the metadata
// module.
bool UsesMetadata(const CRuleList& rules)
{
    for (int i = 0; i < rules.GetCount(); ++i)
        if (dynamic_cast<const CMetadataRule*>(&rules.GetAt(i)))
            return true;
    return false;
}

// Only a count of one takes the singular: 0 gives "0 files", 1 gives "1 file".
std::string FilesText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

// The three streams and the moving flag are borrowed, not owned: they must outlive this object,
// and nothing here closes them.
CBatchCommand::CBatchCommand(std::FILE* in, std::FILE* out, std::FILE* err,
                             std::string historyFolder, std::stop_token stop,
                             std::atomic<bool>* moving)
    : m_in(in), m_out(out), m_err(err), m_stop(std::move(stop)), m_pMoving(moving),
      m_session(std::move(historyFolder))
{
}

// Help, version and usage errors come with their text ready in m_strOutput and do not touch the
// session. The plan action leaves the switch and falls to Rename below.
int CBatchCommand::Run(const BatchOptions& options)
{
    switch (options.m_action)
    {
    case BatchOptions::ActionHelp:
    case BatchOptions::ActionVersion:
        Out(options.m_strOutput);
        return BatchExitDone;
    case BatchOptions::ActionUsageError:
        std::fwrite(options.m_strOutput.data(), 1, options.m_strOutput.size(), m_err);
        return BatchExitUsage;
    case BatchOptions::ActionUndo:
        return Undo(options);
    case BatchOptions::ActionHistory:
        return History(options);
    case BatchOptions::ActionPlan:
        break;
    }
    return Rename(options);
}

int CBatchCommand::Rename(const BatchOptions& options)
{
    // Without a rule set the session's rules stay as they were constructed. With one, the metadata
    // module is loaded only if a rule needs it, so other rule sets work where the module cannot be
    // loaded.
    if (!options.m_strRuleSet.empty())
    {
        std::string error;
        if (!LoadRuleSet(CString::FromUtf8(options.m_strRuleSet), &m_session.Rules(), &error))
        {
            Message("the rule set " + Quoted(CString::FromUtf8(options.m_strRuleSet)) +
                    " cannot be used: " + error + ".");
            return BatchExitUsage;
        }
        // Told now, once, rather than as the reason of every file.
        if (UsesMetadata(m_session.Rules()) && !LoadMetadataModule(&error))
        {
            Message("the rule set " + Quoted(CString::FromUtf8(options.m_strRuleSet)) +
                    " reads metadata, but the metadata readers cannot be loaded: " + error + ".");
            return BatchExitUsage;
        }
    }
    m_session.SetScope(options.m_scope);
    std::vector<std::string> paths;
    // The second call is made only if the first succeeds. Each has already printed its own message
    // when it returns false, so nothing is added here.
    if (!ReadPaths(options, &paths) || !AddPaths(paths))
        return BatchExitUsage;
    // Reached with no files when the input held no paths, or when every folder given was empty,
    // which AddPaths reports but does not treat as a failure.
    if (m_session.Files().IsEmpty())
    {
        Message("no files to rename.");
        return BatchExitUsage;
    }
    // Must come after the files are in the session, as the list is matched against them, by place
    // or by old path.
    if (!options.m_strNames.empty() && !TakeNames(options.m_strNames))
        return BatchExitUsage;

    RenamePlanOptions planOptions;
    // An empty pattern leaves the clash handling at its default. A pattern that is given was
    // already checked when the arguments were parsed.
    if (!options.m_strCounter.empty())
    {
        planOptions.m_clashes = ClashesCounter;
        planOptions.m_strCounter = CString::FromUtf8(options.m_strCounter);
    }
    planOptions.m_bMakeFolders = options.m_bMakeFolders;
    // Made once and kept const: what is shown, what is run and what the reporter thread reads are
    // the same plan, with the same indexes.
    const CRenamePlan plan = m_session.Plan(planOptions);
    const bool allOK = PlanIsAllOK(plan);
    const std::size_t notOK = static_cast<std::size_t>(
        std::count_if(plan.begin(), plan.end(),
                      [](const RenamePlanEntry& entry) { return entry.m_status != StatusOK; }));
    // A dry run and a refused --apply end the same way. One entry that is not OK holds back the
    // whole plan: with 9 of 10 OK and --apply, nothing moves, "applied" is false and the exit code
    // is BatchExitNotOK. A dry run that is all OK exits with BatchExitDone.
    if (!options.m_bApply || !allOK)
    {
        if (options.m_bJson)
            Out(Json{{"plan", PlanJson(plan)}, {"all_ok", allOK}, {"applied", false}}.dump(2) +
                "\n");
        else
            PrintPlan(plan);
        if (allOK)
            Message(plan.size() == 1 ? "the rename is OK; nothing was renamed (--apply renames it)."
                    : plan.size() == 2
                        ? "both renames are OK; nothing was renamed (--apply renames the files)."
                        : "all " + std::to_string(plan.size()) +
                              " renames are OK; nothing was renamed (--apply renames the files).");
        else
            Message(plan.size() == 1
                        ? std::string("the planned rename is not OK; nothing was renamed.")
                        : std::to_string(notOK) + " of " + std::to_string(plan.size()) +
                              " planned renames are not OK; nothing was renamed.");
        return allOK ? BatchExitDone : BatchExitNotOK;
    }
    // The lines of a plain run go out as its moves are made, from a thread of their own, so
    // that the moves wait for no output; an ordered run's are told at its end, as a chain
    // that fails part-way is taken back.
    const bool streamed = !options.m_bJson && !plan.GetOrder();
    SessionRunCallbacks callbacks = Callbacks(options);
    // These two are declared before the thread that reads them, so they are destroyed after it.
    // Should the run throw, the jthread's destructor asks the thread to stop and joins it while
    // they, and the plan, still exist.
    std::atomic<std::size_t> moved{0};
    std::atomic<bool> ended{false};
    std::jthread reporter;
    if (streamed)
    {
        // Stores a count, not an index: after the move of index 4 the value is 5, meaning that
        // entries 0 to 4 have moved. This holds because a plan without an order is run from first
        // to last. The callback does nothing slower than this store, as it runs between moves.
        callbacks.m_moved = [&moved](std::size_t index)
        { moved.store(index + 1, std::memory_order_release); };
        reporter = std::jthread(
            [&](std::stop_token stop)
            {
                std::string text;
                for (std::size_t printed = 0;;)
                {
                    // The end first: once it is seen, so is the last move.
                    const bool last = ended.load(std::memory_order_acquire);
                    // Catches up on all moves since the last pass: with printed at 3 and moved at
                    // 5, it adds the lines of entries 3 and 4. The acquire load pairs with the
                    // release store in the callback.
                    for (const std::size_t upTo = moved.load(std::memory_order_acquire);
                         printed < upTo; ++printed)
                        AppendRenamed(&text, plan, printed);
                    // The text may be empty when nothing moved since the last pass; then zero
                    // bytes are written. Clearing it keeps its memory for the next pass.
                    Out(text);
                    text.clear();
                    if (last || stop.stop_requested())
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
    }
    *m_pMoving = true;
    const SessionRunResult result = m_session.Run(plan, {}, callbacks);
    *m_pMoving = false;
    // Set only after the run has returned, so the reporter's last pass sees the final count. The
    // join then makes sure that every line is out before ReportRun tells the outcome. No thread
    // was started for JSON or ordered runs, hence the test.
    ended.store(true, std::memory_order_release);
    if (reporter.joinable())
        reporter.join();
    return ReportRun(options, plan, result, "renamed", streamed);
}

int CBatchCommand::Undo(const BatchOptions& options)
{
    std::optional<JournalBatch> batch;
    std::string error;
    // An empty id stands for the last rename. The two ways of finding the batch differ, but both
    // leave it in the same variable for the steps below, and this flag goes on to choose the
    // wording of messages.
    const bool last = options.m_strUndoBatch.empty();
    if (last)
    {
        batch = m_session.ReadLastRename(&error);
        // The error is tested before the empty result, since a history that cannot be read must
        // not be told as one with nothing to undo: the two have different exit codes.
        if (!error.empty())
        {
            Message("the rename history cannot be read: " + error + ".");
            return BatchExitUsage;
        }
        if (!batch)
        {
            Message("there is no rename to undo.");
            return BatchExitNothingToUndo;
        }
    }
    else
    {
        // The history window's judgement: a batch that a newer rename still in effect took
        // files from cannot be undone before that one.
        const std::vector<JournalBatch> heads = m_session.ReadHistory(&error);
        if (!error.empty())
        {
            Message("the rename history cannot be read: " + error + ".");
            return BatchExitUsage;
        }
        // The items stand in the same order as the heads, so an index found in one is used in the
        // other.
        const std::vector<HistoryItem> items = m_session.DescribeHistory(heads);
        // One past the end stands for "not found". This also covers an empty history, where the
        // loop does not run at all.
        std::size_t found = heads.size();
        for (std::size_t i = 0; i < heads.size(); ++i)
            if (heads[i].m_strId == options.m_strUndoBatch)
                found = i;
        if (found == heads.size())
        {
            Message("the history holds no batch " + options.m_strUndoBatch +
                    " (--history lists them).");
            return BatchExitUsage;
        }
        if (!items[found].m_bCanUndo)
        {
            Message("batch " + options.m_strUndoBatch + " cannot be undone: " +
                    (items[found].m_strWhyNot.empty() ? items[found].m_strState
                                                      : items[found].m_strWhyNot));
            return BatchExitNothingToUndo;
        }
        // The list served only to judge whether the undo is possible. The batch itself is fetched
        // by its id, and this can still come back empty, so it is tested again.
        batch = m_session.FindBatch(options.m_strUndoBatch);
        if (!batch)
        {
            Message("the history holds no batch " + options.m_strUndoBatch + ".");
            return BatchExitUsage;
        }
    }
    if (!batch->m_strProblem.empty())
    {
        Message("the record of " + std::string(last ? "the last rename" : "this rename") +
                " cannot be used: " + batch->m_strProblem + ".");
        return BatchExitNothingToUndo;
    }
    // A move that the program's end cut short may have left its file under a private name,
    // or an empty name of ours: those are put right first, as the window does.
    const MendResult mended = m_session.MendStranded(*batch);
    // A file that could not be mended is reported but does not end the undo; the rest of the batch
    // is still planned.
    for (const std::string& problem : mended.m_problems)
        Message("cannot be put back: " + problem);
    CRenamePlan plan = m_session.PlanUndo(*batch);
    // Copied out because the batch is released on the next line, while RunUndo still needs the id.
    const std::string undoOf = batch->m_strId;
    batch.reset();
    // An empty plan has two meanings. If something was mended, the undo did its work and succeeds;
    // if not, nothing had been done and the exit code says there is nothing to undo.
    if (plan.empty() && mended.m_nMended > 0)
    {
        Message("the files that the rename left on the way were put back; no other file of it "
                "was moved.");
        return BatchExitDone;
    }
    if (plan.empty())
    {
        Message(last ? "no file of the last rename was moved; there is nothing to undo."
                     : "no file of this rename was moved; there is nothing to undo.");
        return BatchExitNothingToUndo;
    }
    // The entries that stay where they are come first, with their reasons.
    CRenamePlan stay;
    // Copied before the run, because the plan is then moved into a list that RunUndo receives by
    // pointer and may change. Afterwards these entries could no longer be picked out of it.
    for (const RenamePlanEntry& entry : plan)
        if (entry.m_status != StatusOK)
            stay.push_back(entry);
    std::size_t skipped = 0;
    CRenamePlan back = std::move(plan);
    *m_pMoving = true;
    const SessionRunResult result = m_session.RunUndo(&back, undoOf, Callbacks(options), &skipped);
    *m_pMoving = false;
    // The plan was not empty before the call, so an empty list now means that no entry was left to
    // run. The held-back entries and their reasons are then the whole result.
    if (back.empty())
    {
        if (options.m_bJson)
            Out(Json{{"plan", PlanJson(stay)}, {"all_ok", false}, {"applied", false}}.dump(2) +
                "\n");
        else
            PrintPlan(stay);
        Message("no file could be given back its name, for the reasons listed.");
        return BatchExitNotOK;
    }
    if (!options.m_bJson)
        PrintPlan(stay);
    // Nothing was streamed here, so ReportRun is told to write the lines itself. If the run did
    // not finish, it has already said why, and the notes on folders and skipped files are left
    // out.
    const int code = ReportRun(options, back, result, "given back their names", false);
    if (code != BatchExitDone)
        return code;
    for (const std::string& folder : result.m_run.m_keptFolders)
        Message("the folder " + folder +
                " was made by the rename but is kept: it holds other "
                "files.");
    // An undo that ran to its end but had to leave files out does not count as done, so a script
    // can tell it from a full one by the exit code.
    if (skipped)
    {
        Message(std::to_string(back.size()) + " files were given back their names; " +
                std::to_string(skipped) + " could not be, for the reasons listed.");
        return BatchExitNotOK;
    }
    Message(last ? "the last rename was undone." : "the rename was undone.");
    return BatchExitDone;
}

int CBatchCommand::History(const BatchOptions& options)
{
    std::string error;
    const std::vector<JournalBatch> heads = m_session.ReadHistory(&error);
    if (!error.empty())
    {
        Message("the rename history cannot be read: " + error + ".");
        return BatchExitUsage;
    }
    const std::vector<HistoryItem> items = m_session.DescribeHistory(heads);
    // The count is optional. An unknown one gives an empty field here and null in the JSON, which
    // keeps it apart from a known zero.
    const auto files = [](const HistoryItem& item)
    { return item.m_files ? std::to_string(*item.m_files) : std::string(); };
    if (options.m_bJson)
    {
        // An array even when empty, so a history without renames is written as an empty list and
        // not as null.
        Json rows = Json::array();
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            Json row{{"batch", heads[i].m_strId},
                     {"when", TextToJson(CString::FromUtf8(items[i].m_strWhen))},
                     {"files", items[i].m_files ? Json(*items[i].m_files) : Json()},
                     {"new_names", TextToJson(CString::FromUtf8(items[i].m_strFirstNames))},
                     {"state", TextToJson(CString::FromUtf8(items[i].m_strState))},
                     {"can_undo", items[i].m_bCanUndo}};
            if (!items[i].m_strWhyNot.empty())
                row["why_not"] = TextToJson(CString::FromUtf8(items[i].m_strWhyNot));
            rows.push_back(std::move(row));
        }
        Out(Json{{"history", std::move(rows)}}.dump(2) + "\n");
        return BatchExitDone;
    }
    std::string text;
    // One line for each batch, with five fields in a fixed order: id, time, file count, first new
    // names, state. Unlike the JSON, it does not carry whether or why a batch cannot be undone.
    for (std::size_t i = 0; i < items.size(); ++i)
        text +=
            JoinFields({heads[i].m_strId, EscapeField(items[i].m_strWhen), files(items[i]),
                        EscapeField(items[i].m_strFirstNames), EscapeField(items[i].m_strState)}) +
            "\n";
    Out(text);
    if (items.empty())
        Message("no rename has been recorded yet.");
    return BatchExitDone;
}

bool CBatchCommand::ReadPaths(const BatchOptions& options, std::vector<std::string>* paths)
{
    if (!options.m_paths.empty())
    {
        *paths = options.m_paths;
        // These were made absolute when the arguments were parsed, so they skip the step at the
        // end of this method. Standard input is not read at all in this case.
        return true;
    }
    // On a terminal the read below would wait for typing, which would amount to a prompt. Only a
    // pipe or a file is read.
    if (::isatty(::fileno(m_in)))
    {
        Message("no paths given (name them, or give them on standard input; --help tells "
                "more).");
        return false;
    }
    const char end = options.m_bNul ? '\0' : '\n';
    std::string path;
    // An int and not a char, since fgetc returns EOF outside the range of byte values: in a char,
    // the byte 0xFF could be taken for the end.
    int c;
    while ((c = std::fgetc(m_in)) != EOF)
    {
        if (static_cast<char>(c) != end)
        {
            path += static_cast<char>(c);
            continue;
        }
        // Empty entries are dropped: "a\n\nb\n" gives two paths, not three. The clear that follows
        // is needed because a moved-from string has no specified content.
        if (!path.empty())
            paths->push_back(std::move(path));
        path.clear();
    }
    // The last path may lack its end mark, as in "a\nb", and would otherwise be lost.
    if (!path.empty())
        paths->push_back(std::move(path));
    for (std::string& each : *paths)
        each = AbsolutePath(each, WorkingFolder());
    return true;
}

bool CBatchCommand::AddPaths(const std::vector<std::string>& paths)
{
    std::vector<std::string> missing;
    for (const std::string& bytes : paths)
    {
        const CString path = CString::FromUtf8(bytes);
        // With line breaks as the end mark, a path can contain a NUL byte. System calls would stop
        // at it and might find a different, shorter path, so such input is counted as missing.
        if (bytes.find('\0') != std::string::npos || !PathExists(path))
        {
            missing.push_back(bytes);
            continue;
        }
        if (!IsFolder(path))
        {
            m_session.Files().AddTail(path);
            continue;
        }
        // As "Add folder…": the files directly inside, in natural order.
        const CStringList files = ListFolderFiles(path);
        if (files.IsEmpty())
            Message("the folder " + Quoted(path) + " holds no files to rename.");
        m_session.Files().AddTail(files);
    }
    // Reported after the loop, so that one run names every missing path. A single one is enough to
    // fail, and the caller then ends before planning, whatever was already added.
    for (const std::string& bytes : missing)
        Message("not found: " + Quoted(CString::FromUtf8(bytes)));
    if (!missing.empty())
        Message("nothing was renamed.");
    return missing.empty();
}

SessionRunCallbacks CBatchCommand::Callbacks(const BatchOptions& options) const
{
    SessionRunCallbacks callbacks;
    callbacks.m_stop = m_stop;
    const bool noHistory = options.m_bNoHistory;
    // The setting is captured by value, so the callback does not depend on the options living on.
    // Its answer decides what happens when the history cannot be written: true goes on, false
    // makes the run end as declined.
    callbacks.m_goOnWithoutHistory = [noHistory](const std::string&) { return noHistory; };
    return callbacks;
}

int CBatchCommand::ReportRun(const BatchOptions& options, const CRenamePlan& plan,
                             const SessionRunResult& result, const char* doneText, bool linesOut)
{
    if (result.m_state == SessionRunDeclined)
    {
        Message("the rename history cannot be written (" + result.m_strNoHistory +
                "), so these renames could not be undone; nothing was renamed. --no-history "
                "renames all the same.");
        return BatchExitUsage;
    }
    // The history failed but the run was not declined, so --no-history was given and the renames
    // went ahead.
    if (!result.m_strNoHistory.empty())
        Message("the rename history cannot be written (" + result.m_strNoHistory +
                "); renaming without it.");
    const std::size_t moved = result.m_nMoved;
    if (options.m_bJson)
    {
        // The array follows the plan, so entry i is the move that WasMoved is asked about. Each
        // entry says for itself whether it moved, as the moves made need not be the first ones.
        Json entries = PlanJson(plan);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i]["renamed"] = WasMoved(result.m_run, i);
        // The batch is null when the run recorded none. An "error" key is added only for a failed
        // run, not for a stopped one.
        Json run{{"state", StateName(result.m_state)},
                 {"moved", moved},
                 {"total", plan.size()},
                 {"batch", result.m_strBatchId.empty() ? Json() : Json(result.m_strBatchId)}};
        if (result.m_state == SessionRunFailed)
            run["error"] = TextToJson(result.m_run.m_strError);
        Out(Json{{"plan", std::move(entries)},
                 {"all_ok", true},
                 {"applied", true},
                 {"result", std::move(run)}}
                .dump(2) +
            "\n");
    }
    else if (!linesOut)
    {
        // In an ordered plan that stopped, the moves made need not be the first.
        std::string text;
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            if (!WasMoved(result.m_run, i))
                continue;
            AppendRenamed(&text, plan, i);
            // Out as it is made, as the plan is: a big batch's report is not held whole.
            if (text.size() >= 1 << 16)
            {
                // Written out once 65536 bytes or more have gathered, always after a whole line.
                Out(text);
                text.clear();
            }
        }
        Out(text);
    }
    if (result.m_state == SessionRunDone)
    {
        // Compared as strings, since comparing the pointers would compare addresses. For an undo
        // nothing is said here: Undo adds its own closing message, which depends on what was
        // skipped.
        if (std::string(doneText) == "renamed")
            Message(plan.size() == 1   ? "the file was renamed."
                    : plan.size() == 2 ? "both files renamed."
                                       : "all " + std::to_string(plan.size()) + " files renamed.");
        return BatchExitDone;
    }
    // The entry at which the run ended. A failed index is used when there is one; otherwise the
    // count of moves made serves as the index of the next entry, so 3 moves made point at plan[3],
    // the fourth.
    const RenamePlanEntry next =
        plan[result.m_run.m_nFailed >= 0 ? static_cast<std::size_t>(result.m_run.m_nFailed)
                                         : moved];
    if (result.m_state == SessionRunStopped)
        Message("stopped before " + Quoted(next.m_strOldPath) + "; " + std::to_string(moved) +
                " of " + FilesText(plan.size()) + " " + doneText + ".");
    else
        Message("could not rename " + Quoted(next.m_strOldPath) + " to " +
                Quoted(next.m_strNewPath) + ": " + result.m_run.m_strError.ToUtf8() + "; " +
                std::to_string(moved) + " of " + FilesText(plan.size()) + " " + doneText + ".");
    return BatchExitPartWay;
}

void CBatchCommand::PrintPlan(const CRenamePlan& plan) const
{
    std::string text;
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        text += StatusWord(plan.GetStatus(i));
        text += '\t';
        AppendEscaped(&text, plan.GetOldPathBytes(i));
        text += '\t';
        AppendEscaped(&text, plan.GetNewPathBytes(i));
        // The fourth field exists only when there is a reason, so a line has three fields or four.
        if (const CString reason = plan.GetReason(i); !reason.IsEmpty())
        {
            text += '\t';
            text += Field(reason);
        }
        text += '\n';
        // A big plan goes out as it is made, not held whole.
        if (text.size() >= 1 << 16)
        {
            Out(text);
            text.clear();
        }
    }
    Out(text);
}

void CBatchCommand::Out(const std::string& text) const
{
    // Written by length, so the text needs no terminator and an empty one writes nothing. During a
    // streamed run the reporter thread is the only caller.
    std::fwrite(text.data(), 1, text.size(), m_out);
}

bool CBatchCommand::TakeNames(const std::string& path)
{
    NameList list;
    std::string error;
    const std::string named = "the list of names " + Quoted(CString::FromUtf8(path));
    if (!ReadNameList(path, &list, &error))
    {
        Message(named + " cannot be used: " + error + "; nothing was renamed.");
        return false;
    }
    const NameListOutcome outcome = m_session.TakeNameList(list);
    // A refusal is one of two kinds. A first line number above 0 means two lines name the same
    // file; otherwise the number of lines differs from the number of files, as with 3 lines for 4
    // files.
    if (outcome.m_bRefused)
    {
        Message(outcome.m_nFirstLine > 0
                    ? named + " gives one file two names, on lines " +
                          std::to_string(outcome.m_nFirstLine) + " and " +
                          std::to_string(outcome.m_nSecondLine) + "; nothing was renamed."
                    : named + " has " + std::to_string(outcome.m_nLines) +
                          (outcome.m_nLines == 1 ? " line" : " lines") + " for " +
                          FilesText(outcome.m_nFiles) +
                          ": each line names the file in its place, so the two must be equal; "
                          "nothing was renamed.");
        return false;
    }
    // Unknown paths do not stop the rename: they are listed, and the method still returns true.
    // The paths are escaped but not quoted, so each stands alone on its line.
    if (!outcome.m_unknown.empty())
    {
        // One message, a path a line, so that a script can read them.
        std::string text = named + (outcome.m_unknown.size() == 1
                                        ? " names a path that is not among the files; its "
                                          "name was left out:"
                                        : " names " + std::to_string(outcome.m_unknown.size()) +
                                              " paths that are not among the files; their "
                                              "names were left out:");
        for (const CString& unknown : outcome.m_unknown)
            text += "\n" + Field(unknown);
        Message(text);
    }
    return true;
}

void CBatchCommand::Message(const std::string& text) const
{
    // Joined into one string first, so that prefix, text and line break go to the stream in a
    // single call.
    const std::string line = "kelvane-batch: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), m_err);
}
