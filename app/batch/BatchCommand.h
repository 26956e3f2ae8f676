#pragma once

#include "batch/BatchOptions.h"
#include "session/RenameSession.h"

#include <atomic>
#include <cstdio>
#include <stop_token>
#include <string>
#include <vector>

// The exit codes of kelvane-batch, as its manual page lists them.
enum BatchExit
{
    BatchExitDone = 0,    // done, or a dry run whose every entry is OK
    BatchExitNotOK = 1,   // the plan has entries that are not OK; nothing moved
    BatchExitUsage = 2,   // bad usage, an unusable rule set, a path that is not there
    BatchExitPartWay = 3, // a run that stopped part-way; what moved is listed and recorded
    BatchExitNothingToUndo = 4,
};

// kelvane-batch itself: what the window does, on the same session, with flags where the
// window would ask and text or JSON where it would show a list. Never a prompt.
class CBatchCommand
{
public:
    // in: where paths come from when none are given; out: the plan, the result, the history;
    // err: messages. stop: asked between moves (an interrupt); *moving is true while files
    // may move, so that an interrupt at any other time may simply end the process.
    CBatchCommand(std::FILE* in, std::FILE* out, std::FILE* err, std::string historyFolder,
                  std::stop_token stop, std::atomic<bool>* moving);

    int Run(const BatchOptions& options);

private:
    int Rename(const BatchOptions& options);
    int Undo(const BatchOptions& options);
    int History(const BatchOptions& options);

    bool ReadPaths(const BatchOptions& options, std::vector<std::string>* paths);
    bool AddPaths(const std::vector<std::string>& paths);
    bool TakeNames(const std::string& path);
    SessionRunCallbacks Callbacks(const BatchOptions& options) const;
    // linesOut: the lines of the moves made are out already.
    int ReportRun(const BatchOptions& options, const CRenamePlan& plan,
                  const SessionRunResult& result, const char* doneText, bool linesOut);
    void PrintPlan(const CRenamePlan& plan) const;
    void Out(const std::string& text) const;
    void Message(const std::string& text) const;

    std::FILE* m_in;
    std::FILE* m_out;
    std::FILE* m_err;
    std::stop_token m_stop;
    std::atomic<bool>* m_pMoving;
    CRenameSession m_session;
};
