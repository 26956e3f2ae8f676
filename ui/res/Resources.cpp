#include "res/Resources.h"

#include "widgets/SvgIconEngine.h"
#include "res/ResourceIds.h"
#include "res/ResourceTables.h"

#include <iterator>

namespace
{

// clang-format off
constexpr ControlTemplate kMainControls[] = {
    // Tab goes through the controls in this order, the order they stand in on screen.
    // The file list is reachable by Tab, so that files can be selected and removed from
    // the keyboard.
    {IDC_FILELIST, KindListView, "", 15, 15, 345, 60, StyleTabStop | StyleBorder, "Files"},
    {IDC_ADDFILES, KindPushButton, "Add files", 15, 80, 50, 14, StyleTabStop},
    {IDC_CLEARFILES, KindPushButton, "Clear file(s)", 71, 80, 50, 14, StyleTabStop},
    {IDC_CLEARALLFILES, KindPushButton, "Clear all", 125, 80, 50, 14, StyleTabStop, "Clear all files"},
    {IDC_RULELIST, KindListView, "", 15, 115, 345, 60, StyleTabStop | StyleBorder, "Rules"},
    {IDC_ADDRULE, KindPushButton, "Add rule", 15, 180, 50, 14, StyleTabStop},
    {IDC_REMOVERULE, KindPushButton, "Remove rule", 71, 180, 50, 14, StyleTabStop},
    {IDC_CLEARALLRULES, KindPushButton, "Clear all", 125, 180, 50, 14, StyleTabStop, "Clear all rules"},
    {IDC_RENAMEFILES, KindPushButton, "Rename Files", 310, 180, 50, 14, StyleTabStop},
    {IDC_FILESGROUP, KindGroupBox, "Files to rename", 7, 5, 360, 95, StyleNone},
    {IDC_RULESGROUP, KindGroupBox, "File renaming rules", 7, 104, 360, 95, StyleNone},
    {IDC_TOPLINE, KindEtchedLine, "", 0, 0, 375, 1, StyleNone},
};

constexpr ControlTemplate kAboutControls[] = {
    {-1, KindIcon, "", 11, 17, 21, 20, StyleNone},
    {-1, KindStatic, "Kelvane!", 40, 10, 119, 8, StyleGroup},
    {-1, KindStatic, "Version 2.05", 40, 20, 120, 8, StyleGroup},
    {IDOK, KindPushButton, "OK", 178, 7, 32, 14, StyleDefault | StyleGroup | StyleTabStop},
    {-1, KindStatic, "Free software, MIT License", 40, 30, 96, 8, StyleGroup},
    {-1, KindStatic, "Renames files by rules", 40, 40, 97, 8, StyleGroup},
};

constexpr ControlTemplate kHistoryControls[] = {
    {IDC_HISTORYLIST, KindListView, "", 10, 15, 414, 130, StyleBorder | StyleTabStop, "Renames"},
    {IDOK, KindPushButton, "Undo", 266, 168, 50, 14, StyleDefault | StyleTabStop | StyleDisabled},
    {IDC_SAVEBATCH, KindPushButton, "Save as\u2026", 320, 168, 50, 14, StyleTabStop | StyleDisabled},
    {IDCANCEL, KindPushButton, "Close", 374, 168, 50, 14, StyleTabStop},
    {IDC_HISTORYGROUP, KindGroupBox, "Renames, newest first", 6, 5, 422, 145, StyleNone},
    {IDC_HISTORYNOTE, KindStatic, "", 8, 154, 420, 10, StyleNone},
};
// clang-format on

constexpr DialogTemplate kDialogs[] = {
    {IDD_MAIN, "Kelvane! (Version 2.05)", 375, 206,
     DialogResizable | DialogMinimizeBox | DialogAcceptDrops, IDR_MAINMENU, kMainControls},
    {IDD_ABOUTBOX, "About Kelvane!", 217, 55, DialogNone, 0, kAboutControls},
    {IDD_HISTORY, "Rename history", 434, 188, DialogResizable, 0, kHistoryControls},
};

constexpr MenuItemTemplate kFileMenu[] = {
    {"Add &folder\u2026\tCtrl+Shift+O", ID_ADD_FOLDER},
    {"&New names from a list\u2026", ID_NAMES_FROM_LIST},
    {nullptr, 0},
    {"&Undo last rename\tCtrl+Z", ID_UNDO_RENAME},
    {"Rename &history\u2026", ID_RENAME_HISTORY},
    {nullptr, 0},
    {"&Save rules\u2026", ID_RULES_SAVE},
    {"&Load rules\u2026", ID_RULES_LOAD},
    {"&Recent rule sets", ID_RULES_RECENT},
    {nullptr, 0},
    {"&Exit\tCtrl+Q", ID_APP_EXIT},
};
constexpr MenuItemTemplate kRenameMenu[] = {
    {"&Filename", ID_SCOPE_NAME},
    {"Filename and &Extension", ID_SCOPE_NAMEEXT},
    {"Full &Path", ID_SCOPE_FULLPATH},
};
constexpr MenuItemTemplate kHelpMenu[] = {{"&About", ID_APP_ABOUT}};
constexpr MenuPopupTemplate kMainMenuPopups[] = {
    {"&File", kFileMenu},
    {"&Rename", kRenameMenu},
    {"&Help", kHelpMenu},
};
constexpr MenuTemplate kMenus[] = {{IDR_MAINMENU, kMainMenuPopups}};

struct StringEntry
{
    int m_nId;
    const char* m_pszText;
};
constexpr StringEntry kStrings[] = {
    {IDS_FOLDER_QUESTION, "%1 is a directory.\nDo you want to add the files in the directory?"},
};

} // namespace

const DialogTemplate* FindDialogTemplate(int id)
{
    for (std::span<const DialogTemplate> table :
         {std::span<const DialogTemplate>(kDialogs), RenameDialogTemplates(),
          RuleEditDialogTemplates()})
        for (const DialogTemplate& dialog : table)
            if (dialog.m_nId == id)
                return &dialog;
    return nullptr;
}

const MenuTemplate* FindMenuTemplate(int id)
{
    for (std::span<const MenuTemplate> table :
         {std::span<const MenuTemplate>(kMenus), RuleEditMenuTemplates()})
        for (const MenuTemplate& menu : table)
            if (menu.m_nId == id)
                return &menu;
    return nullptr;
}

QString LoadResString(int id)
{
    for (const StringEntry& entry : kStrings)
        if (entry.m_nId == id)
            return QString::fromUtf8(entry.m_pszText);
    return {};
}

QIcon LoadAppIcon()
{
    // Drawn from the SVG at the size each place needs, sharp on screens of any scale.
    return QIcon(new CSvgIconEngine(QStringLiteral(":/icons/kelvane.svg")));
}
