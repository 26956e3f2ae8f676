#include "res/ResourceIds.h"
#include "res/ResourceTables.h"

namespace
{

// clang-format off
constexpr ControlTemplate kConfirmControls[] = {
    {IDC_PLANLIST, KindListView, "List1", 10, 15, 395, 130, StyleBorder | StyleTabStop, "Planned renames"},
    // Shown for a plan of the file set, not for an undo.
    {IDC_CLASHLABEL, KindStatic, "When new names clash:", 10, 155, 84, 8, StyleHidden},
    {IDC_CLASHMARK, KindRadioButton, "mark them (as now)", 96, 154, 76, 10, StyleGroup | StyleTabStop | StyleHidden},
    {IDC_CLASHCOUNTER, KindRadioButton, "add a counter", 174, 154, 58, 10, StyleHidden},
    {IDC_COUNTERPATTERN, KindEdit, "", 234, 152, 44, 14, StyleBorder | StyleTabStop | StyleHidden, "Counter pattern"},
    {IDC_COUNTERNOTE, KindStatic, "", 282, 152, 129, 16, StyleHidden, "Counter check"},
    {IDCANCEL, KindPushButton, "Cancel", 307, 171, 50, 14, StyleTabStop},
    {IDOK, KindPushButton, "Rename", 361, 171, 50, 14, StyleDefault | StyleTabStop | StyleDisabled},
    {IDC_PLANGROUP, KindGroupBox, "Files to rename", 6, 5, 405, 145, StyleNone},
};
// clang-format on

constexpr DialogTemplate kDialogs[] = {
    {IDD_CONFIRM, "About to rename some files", 418, 192, DialogResizable, 0, kConfirmControls},
};

} // namespace

std::span<const DialogTemplate> RenameDialogTemplates()
{
    return kDialogs;
}
