#pragma once

#include "rules/RenameScope.h"

#include <string>
#include <vector>

// What kelvane-batch was asked to do. Paths and the rule set keep the bytes the system gave
// and are made absolute, so that the history names the same files from any folder.
struct BatchOptions
{
    enum Action
    {
        ActionPlan,       // plan the paths' renames; run them with m_bApply
        ActionUndo,       // undo the last rename, or m_strUndoBatch
        ActionHistory,    // list the history
        ActionHelp,       // m_strOutput goes to standard output; exit code 0
        ActionVersion,    // the same
        ActionUsageError, // m_strOutput goes to standard error; exit code 2
    };

    Action m_action = ActionPlan;
    std::string m_strRuleSet; // empty when none was named
    std::string m_strNames;   // a list of new names; empty when none was named
    RenameScope m_scope = ScopeName;
    // How new names that clash are numbered (" (%d)"); empty: they are marked, as "Conflict"
    // or "Existing".
    std::string m_strCounter;
    bool m_bMakeFolders = false; // a new name in a missing folder makes the folder
    bool m_bApply = false;
    bool m_bJson = false;
    bool m_bNul = false; // paths on standard input end with NUL, not a line break
    bool m_bNoHistory = false;
    std::string m_strUndoBatch; // the id of the batch to undo; empty for the last rename
    std::vector<std::string> m_paths;
    std::string m_strOutput;
};

// Reads the arguments as main got them; relative paths are taken from workingFolder.
BatchOptions ParseBatchOptions(int argc, const char* const* argv, const std::string& workingFolder);
