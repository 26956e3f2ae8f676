#include "res/ResourceIds.h"
#include "res/ResourceTables.h"

namespace
{

// clang-format off
constexpr ControlTemplate kRuleControls[] = {
    {-1, KindStatic, "Type of Rule", 10, 7, 42, 8, StyleNone},
    {IDC_RULETYPE, KindComboBox, "", 60, 5, 73, 65, StyleTabStop, "Type of rule"},
    {IDC_PAGEAREA, KindFrame, "", 7, 20, 160, 90, StyleHidden},
    {-1, KindGroupBox, "Results", 7, 110, 160, 66, StyleNone},
    {-1, KindStatic, "Original filename", 13, 120, 52, 8, StyleNone},
    {IDC_SAMPLENAME, KindEdit, "", 13, 130, 147, 14, StyleReadOnly | StyleBorder},
    {-1, KindStatic, "Renamed filename", 13, 146, 60, 8, StyleNone},
    {IDC_PREVIEWNAME, KindEdit, "", 13, 156, 147, 14, StyleReadOnly | StyleBorder},
    {IDOK, KindPushButton, "Add Rule", 60, 181, 50, 14, StyleDefault | StyleTabStop},
    {IDCANCEL, KindPushButton, "Cancel", 117, 181, 50, 14, StyleTabStop},
};

constexpr ControlTemplate kReplaceControls[] = {
    {-1, KindStatic, "Search for this text", 0, 0, 60, 8, StyleNone},
    {IDC_SEARCH, KindEdit, "", 0, 10, 140, 14, StyleBorder | StyleTabStop},
    {IDC_SEARCHMENU, KindCustom, ">", 145, 10, 12, 14, StyleNone, "Insert a pattern piece"},
    {-1, KindStatic, "And replace it with", 0, 25, 59, 8, StyleNone},
    {IDC_REPLACE, KindEdit, "", 0, 35, 140, 14, StyleBorder | StyleTabStop},
    {IDC_REPLACEMENU, KindCustom, ">", 145, 35, 12, 14, StyleNone, "Insert a reference"},
    {-1, KindGroupBox, "Options", 0, 49, 160, 40, StyleNone},
    {IDC_MATCHCASE, KindCheckBox, "Match Case", 5, 58, 54, 10, StyleTabStop},
    {IDC_REPLACEONCE, KindCheckBox, "Replace once", 85, 58, 61, 10, StyleTabStop},
    {IDC_REGEXP, KindCheckBox, "Regular expression", 5, 68, 76, 10, StyleTabStop},
    {IDC_MATCHACCENTS, KindCheckBox, "Match accents however they are stored", 5, 78, 150, 10, StyleTabStop},
};

constexpr ControlTemplate kCropControls[] = {
    {-1, KindGroupBox, "Crop from", 0, 0, 115, 25, StyleNone},
    {IDC_CROPLEFT, KindRadioButton, "Left side", 5, 10, 43, 10, StyleGroup},
    {IDC_CROPRIGHT, KindRadioButton, "Right side", 60, 10, 47, 10, StyleNone},
    {-1, KindStatic, "How many chars?", 5, 28, 58, 8, StyleGroup},
    {IDC_COUNT, KindEdit, "", 5, 38, 52, 14, StyleDigitsOnly | StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_COUNTSPIN, KindUpDown, "", 57, 38, 11, 14, StyleNone},
    {-1, KindStatic, "Start crop from", 75, 28, 47, 8, StyleNone},
    {IDC_START, KindEdit, "", 75, 38, 52, 14, StyleDigitsOnly | StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_STARTSPIN, KindUpDown, "", 127, 38, 11, 14, StyleNone},
    {-1, KindGroupBox, "Smartcrop", 0, 55, 160, 30, StyleNone},
    {IDC_SMARTCROP, KindCustom, "", 5, 65, 150, 14, StyleReadOnly | StyleBorder | StyleTabStop, "Smartcrop"},
};

constexpr ControlTemplate kCaseControls[] = {
    {-1, KindGroupBox, "Type", 0, 0, 75, 55, StyleNone},
    {IDC_CASELOWER, KindRadioButton, "lowercase", 5, 10, 48, 10, StyleGroup},
    {IDC_CASEUPPER, KindRadioButton, "UPPERCASE", 5, 20, 55, 10, StyleNone},
    {IDC_CASESENTENCE, KindRadioButton, "Sentence case", 5, 30, 64, 10, StyleNone},
    {IDC_CASEWORD, KindRadioButton, "Word Case", 5, 40, 51, 10, StyleNone},
};

constexpr ControlTemplate kNumberControls[] = {
    {-1, KindGroupBox, "Counting", 0, 0, 160, 40, StyleNone},
    {-1, KindStatic, "Start at", 5, 10, 40, 8, StyleNone},
    {IDC_NUMSTART, KindEdit, "", 5, 20, 47, 14, StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_NUMSTARTSPIN, KindUpDown, "", 52, 20, 11, 14, StyleNone},
    {-1, KindStatic, "Step by", 67, 10, 40, 8, StyleNone},
    {IDC_NUMSTEP, KindEdit, "", 67, 20, 47, 14, StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_NUMSTEPSPIN, KindUpDown, "", 114, 20, 11, 14, StyleNone},
    {-1, KindStatic, "Digits", 129, 10, 26, 8, StyleNone},
    {IDC_NUMDIGITS, KindEdit, "", 129, 20, 17, 14, StyleDigitsOnly | StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_NUMDIGITSSPIN, KindUpDown, "", 146, 20, 11, 14, StyleNone},
    {-1, KindGroupBox, "Put the number at", 0, 44, 160, 40, StyleNone},
    {IDC_NUMLEFT, KindRadioButton, "Left side", 5, 54, 43, 10, StyleGroup},
    {IDC_NUMRIGHT, KindRadioButton, "Right side", 60, 54, 47, 10, StyleNone},
    {-1, KindStatic, "Chars kept on that side", 5, 69, 80, 8, StyleGroup},
    {IDC_NUMKEEP, KindEdit, "", 90, 66, 40, 14, StyleDigitsOnly | StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_NUMKEEPSPIN, KindUpDown, "", 130, 66, 11, 14, StyleNone},
};

constexpr ControlTemplate kMetadataControls[] = {
    {-1, KindStatic, "Value", 0, 2, 24, 8, StyleNone},
    {IDC_METAFIELD, KindComboBox, "", 26, 0, 82, 120, StyleTabStop},
    {-1, KindStatic, "Digits", 112, 2, 21, 8, StyleNone},
    {IDC_METADIGITS, KindEdit, "", 134, 0, 17, 14, StyleDigitsOnly | StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_METADIGITSSPIN, KindUpDown, "", 151, 0, 9, 14, StyleNone},
    {-1, KindStatic, "Format", 0, 18, 24, 8, StyleNone},
    {IDC_METAFORMAT, KindEdit, "", 26, 16, 134, 14, StyleBorder | StyleTabStop},
    {IDC_METAFORMATNOTE, KindStatic, "", 26, 31, 134, 8, StyleNone, "Format check"},
    {IDC_METAMODIFIED, KindCheckBox, "Else the date modified", 0, 41, 110, 10, StyleTabStop},
    {-1, KindStatic, "Without it", 0, 55, 36, 8, StyleNone},
    {IDC_METAMISSING, KindComboBox, "", 40, 53, 120, 40, StyleTabStop},
    {-1, KindStatic, "Put at", 0, 66, 24, 8, StyleGroup},
    {IDC_METALEFT, KindRadioButton, "Left", 26, 65, 30, 9, StyleGroup},
    {IDC_METARIGHT, KindRadioButton, "Right", 58, 65, 32, 9, StyleNone},
    {IDC_METAWHOLE, KindRadioButton, "Whole name", 92, 65, 55, 9, StyleNone},
    {-1, KindStatic, "Chars kept on that side", 0, 77, 80, 8, StyleGroup},
    {IDC_METAKEEP, KindEdit, "", 82, 74, 24, 12, StyleDigitsOnly | StyleAlignRight | StyleBorder | StyleTabStop},
    {IDC_METAKEEPSPIN, KindUpDown, "", 106, 74, 9, 12, StyleNone},
};

constexpr ControlTemplate kCharactersControls[] = {
    {-1, KindGroupBox, "Characters", 0, 0, 160, 86, StyleNone},
    {IDC_CHARSCOMPOSE, KindRadioButton, "Compose (NFC)", 5, 10, 70, 10, StyleGroup},
    {IDC_CHARSDECOMPOSE, KindRadioButton, "Decompose (NFD)", 80, 10, 75, 10, StyleNone},
    {IDC_CHARSACCENTS, KindRadioButton, "Remove accents", 5, 22, 70, 10, StyleNone},
    {IDC_CHARSASCII, KindRadioButton, "Plain ASCII", 5, 34, 60, 10, StyleNone},
    {IDC_CHARSPORTABLE, KindRadioButton, "Portable names", 5, 58, 70, 10, StyleNone},
    {IDC_CHARSGERMAN, KindCheckBox, "German rules (ä to ae, ß to ss)", 15, 45, 140, 10, StyleGroup | StyleTabStop},
    {IDC_CHARSREPLACEMENTLABEL, KindStatic, "Refused characters become", 15, 72, 95, 8, StyleNone},
    {IDC_CHARSREPLACEMENT, KindEdit, "", 112, 69, 24, 14, StyleBorder | StyleTabStop},
};
// clang-format on

constexpr DialogTemplate kDialogs[] = {
    {IDD_RULE, "Add new rule", 174, 202, DialogNone, 0, kRuleControls},
    {IDD_REPLACEPAGE, "", 161, 86, DialogChild, 0, kReplaceControls},
    {IDD_CROPPAGE, "", 161, 86, DialogChild, 0, kCropControls},
    {IDD_CASEPAGE, "", 161, 86, DialogChild, 0, kCaseControls},
    {IDD_NUMBERPAGE, "", 161, 86, DialogChild, 0, kNumberControls},
    {IDD_METADATAPAGE, "", 161, 86, DialogChild, 0, kMetadataControls},
    {IDD_CHARACTERSPAGE, "", 161, 86, DialogChild, 0, kCharactersControls},
};

constexpr MenuItemTemplate kSearchItems[] = {
    {"Any Character\t.", 32779},
    {"Character in Group\t[ ]", 32780},
    {"Character Not in Group\t[^ ]", 32781},
    {"Beginnging of Line\t^", 32782},
    {"End of Line\t$", 32783},
    {"Tagged Expression\t( )", 32784},
    {"Or\t|", 32786},
    {"0 or More Matches\t*", 32787},
    {"1 or More Matches\t+", 32788},
    {nullptr, 0},
    {"Alphanumeric Character\t[0-9A-Za-z]", 32791},
    {"Alphabetic Character\t[A-Za-z]", 32792},
    {"Decimal Digit\t[0-9]", 32793},
};

constexpr MenuItemTemplate kReplaceItems[] = {
    {"Replaced Text\t\\0", 32798},       {"Tagged Expression 1\t\\1", 32799},
    {"Tagged Expression 2\t\\2", 32800}, {"Tagged Expression 3\t\\3", 32801},
    {"Tagged Expression 4\t\\4", 32803}, {"Tagged Expression 5\t\\5", 32804},
    {"Tagged Expression 6\t\\6", 32805}, {"Tagged Expression 7\t\\7", 32806},
    {"Tagged Expression 8\t\\8", 32807}, {"Tagged Expression 9\t\\9", 32808},
};

constexpr MenuPopupTemplate kSearchPopup[] = {{"Search Regexp", kSearchItems}};
constexpr MenuPopupTemplate kReplacePopup[] = {{"Replace Regexp", kReplaceItems}};
constexpr MenuTemplate kMenus[] = {
    {IDR_SEARCHMENU, kSearchPopup},
    {IDR_REPLACEMENU, kReplacePopup},
};

} // namespace

std::span<const DialogTemplate> RuleEditDialogTemplates()
{
    return kDialogs;
}

std::span<const MenuTemplate> RuleEditMenuTemplates()
{
    return kMenus;
}
