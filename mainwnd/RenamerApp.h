#pragma once

#include "platform/CString.h"

#include <vector>

// Starts the program: runs the main window until it closes.
class CRenamerApp
{
public:
    // The paths from the command line, added once the window is up.
    explicit CRenamerApp(std::vector<CString> paths = {}) : m_paths(std::move(paths)) {}

    // False: the program ends when the main window's loop has ended.
    bool InitInstance();

private:
    std::vector<CString> m_paths;
};
