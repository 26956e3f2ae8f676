#pragma once

#include "text/CString.h"

#include <string>
#include <vector>

// What the program was started with: `kelvane [--rules FILE] [OPTION...] [PATH...]`. The paths keep
// the bytes the system gave, also where they are not UTF-8, and are made absolute, so that the
// rename history names the same files from any folder. Nothing here needs a display, so
// --help and --version work where no window can open.
class CCommandLine
{
public:
    enum Action
    {
        ActionRun,        // open the main window with the paths
        ActionHelp,       // Output() goes to standard output; exit code 0
        ActionVersion,    // the same
        ActionUsageError, // Output() goes to standard error; exit code 2
    };

    // argv as main got it; relative paths are taken from `workingFolder`, the process's
    // own when empty.
    void Parse(int argc, const char* const* argv, const std::string& workingFolder = {});

    Action GetAction() const { return m_action; }
    const std::vector<CString>& Paths() const { return m_paths; }
    // The rule set to start with, absolute; empty when none was named.
    const CString& RuleSet() const { return m_strRuleSet; }
    const std::string& Output() const { return m_strOutput; }

    // Prints Output() where it belongs and returns the exit code; for every action but Run.
    int PrintAndExitCode() const;

    // Why no window can open, from the environment the process was started in: one line
    // for standard error, or empty when a graphical session is there to be tried. Qt itself
    // would abort with a hint that does not help.
    static std::string NoDisplayMessage(const char* display, const char* waylandDisplay,
                                        const char* platform);

private:
    Action m_action = ActionRun;
    std::vector<CString> m_paths;
    CString m_strRuleSet;
    std::string m_strOutput;
};
