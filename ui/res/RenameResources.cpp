#include "res/ResourceIds.h"
#include "res/ResourceTables.h"

namespace
{

// clang-format off
constexpr ControlTemplate kConfirmControls[] = {
    {IDC_PLANLIST, KindListView, "List1", 10, 15, 395, 130, StyleBorder | StyleTabStop, "Planned renames"},
    // Shown for a plan of the file set, not for an undo: then they take the list's bottom.
    {IDC_MAKEFOLDERS, KindCheckBox, "Make missing folders", 10, 118, 100, 10, StyleTabStop | StyleHidden},
    {IDC_CLASHLABEL, KindStatic, "When new names clash:", 10, 133, 84, 8, StyleHidden},
    {IDC_CLASHMARK, KindRadioButton, "mark them (as now)", 96, 132, 76, 10, StyleGroup | StyleTabStop | StyleHidden},
    {IDC_CLASHCOUNTER, KindRadioButton, "add a counter", 174, 132, 58, 10, StyleHidden},
    {IDC_COUNTERPATTERN, KindEdit, "", 234, 130, 44, 14, StyleBorder | StyleTabStop | StyleHidden, "Counter pattern"},
    {IDC_COUNTERNOTE, KindStatic, "", 282, 130, 123, 16, StyleHidden, "Counter check"},
    {IDC_SAVELIST, KindPushButton, "Save list\u2026", 10, 153, 50, 14, StyleTabStop | StyleDisabled},
    {IDCANCEL, KindPushButton, "Cancel", 307, 153, 50, 14, StyleTabStop},
    {IDOK, KindPushButton, "Rename", 361, 153, 50, 14, StyleDefault | StyleTabStop | StyleDisabled},
    {IDC_PLANGROUP, KindGroupBox, "Files to rename", 6, 5, 405, 145, StyleNone},
};
// clang-format on

constexpr DialogTemplate kDialogs[] = {
    {IDD_CONFIRM, "About to rename some files", 418, 174, DialogResizable, 0, kConfirmControls},
};

} // namespace

std::span<const DialogTemplate> RenameDialogTemplates()
{
    return kDialogs;
}
