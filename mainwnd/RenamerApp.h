#pragma once

// Starts the program: runs the main window until it closes.
class CRenamerApp
{
public:
    // False: the program ends when the main window's loop has ended.
    bool InitInstance();
};
