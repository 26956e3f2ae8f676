#pragma once

#include <span>

// A menu bar as data: popups with their items and command ids.
// An item without text is a separator. A tab in the text starts a right-aligned hint.
struct MenuItemTemplate
{
    const char* m_pszText;
    int m_nCommand;
};

struct MenuPopupTemplate
{
    const char* m_pszText;
    std::span<const MenuItemTemplate> m_items;
};

struct MenuTemplate
{
    int m_nId;
    std::span<const MenuPopupTemplate> m_popups;
};
