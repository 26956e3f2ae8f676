/*
 * Maps a rename status to a string literal, which callers must not free.
 */
#include "rename/StatusWord.h"

const char* StatusWord(RenameStatus status)
{
    switch (status)
    {
    case StatusOK:
        return "OK";
    case StatusBadName:
        return "Bad name";
    case StatusConflict:
        return "Conflict";
    case StatusExisting:
        return "Existing";
    }
    // A value outside the cases above gives an empty string, not null.
    return "";
}
