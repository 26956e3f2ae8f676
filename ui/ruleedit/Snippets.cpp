/*
 * Turns a menu command into the text to insert, using the menu's id to choose between two constant
 * tables. A command found only in the other table gives an empty string, as does an unknown menu.
 */
#include "ruleedit/Snippets.h"

#include "res/ResourceIds.h"

namespace
{

struct Snippet
{
    unsigned m_nCommand;
    const char* m_pszText;
};

constexpr Snippet kSearchSnippets[] = {
    {32779, "."}, {32780, "[]"},          {32781, "[^]"},      {32782, "^"},
    {32783, "$"}, {32784, "()"},          {32786, "|"},        {32787, "*"},
    {32788, "+"}, {32791, "[0-9A-Za-z]"}, {32792, "[A-Za-z]"}, {32793, "[0-9]"},
};

// The backslashes are doubled for C++ only: command 32799 yields two characters, a backslash and
// 1.
constexpr Snippet kReplaceSnippets[] = {
    {32798, "\\0"}, {32799, "\\1"}, {32800, "\\2"}, {32801, "\\3"}, {32803, "\\4"},
    {32804, "\\5"}, {32805, "\\6"}, {32806, "\\7"}, {32807, "\\8"}, {32808, "\\9"},
};

template <std::size_t N> CString Find(const Snippet (&table)[N], unsigned command)
{
    for (const Snippet& snippet : table)
        if (snippet.m_nCommand == command)
            return snippet.m_pszText;
    return {};
}

} // namespace

CString SnippetText(int menuId, unsigned command)
{
    if (menuId == IDR_SEARCHMENU)
        return Find(kSearchSnippets, command);
    if (menuId == IDR_REPLACEMENU)
        return Find(kReplaceSnippets, command);
    return {};
}
