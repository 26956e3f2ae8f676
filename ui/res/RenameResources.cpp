#include "res/ResourceIds.h"
#include "res/ResourceTables.h"

namespace
{

// clang-format off
constexpr ControlTemplate kConfirmControls[] = {
    {IDC_PLANLIST, KindListView, "List1", 10, 15, 395, 130, StyleBorder | StyleTabStop, "Planned renames"},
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
