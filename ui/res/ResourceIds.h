#pragma once

// Dialog templates
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN = 102;

// Menus
inline constexpr int IDR_MAINMENU = 135;

// Strings
inline constexpr int IDS_FOLDER_QUESTION = 102;

// Icons
inline constexpr int IDR_MAINFRAME = 128;

// Standard buttons
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Main window controls
inline constexpr int IDC_FILELIST = 1003;
inline constexpr int IDC_RULELIST = 1004;
inline constexpr int IDC_ADDRULE = 1007;
inline constexpr int IDC_ADDFILES = 1008;
inline constexpr int IDC_CLEARFILES = 1009;
inline constexpr int IDC_REMOVERULE = 1010;
inline constexpr int IDC_RENAMEFILES = 1011;
inline constexpr int IDC_CLEARALLRULES = 1012;
inline constexpr int IDC_CLEARALLFILES = 1013;
inline constexpr int IDC_FILESGROUP = 1051;
inline constexpr int IDC_RULESGROUP = 1052;
inline constexpr int IDC_TOPLINE = 1053;

// Menu commands
inline constexpr int ID_APP_ABOUT = 32776;
inline constexpr int ID_APP_EXIT = 32778;
inline constexpr int ID_SCOPE_NAME = 32809;
inline constexpr int ID_SCOPE_NAMEEXT = 32810;
inline constexpr int ID_SCOPE_FULLPATH = 32811;
inline constexpr int ID_UNDO_RENAME = 32812;
inline constexpr int ID_RENAME_HISTORY = 32813;
inline constexpr int ID_RULES_SAVE = 32840;
inline constexpr int ID_RULES_LOAD = 32841;
inline constexpr int ID_RULES_RECENT = 32842; // holds the submenu of recent rule sets
inline constexpr int ID_ADD_FOLDER = 32820;
inline constexpr int ID_NAMES_FROM_LIST = 32850;
// The menu of a row of the file list
inline constexpr int ID_EDIT_NEWNAME = 32851;
inline constexpr int ID_RULES_NAME = 32852;

// Confirmation window
inline constexpr int IDD_CONFIRM = 140;
inline constexpr int IDC_PLANLIST = 1034;
inline constexpr int IDC_PLANGROUP = 1054;
inline constexpr int IDC_CLASHLABEL = 1120;
inline constexpr int IDC_CLASHMARK = 1121;
inline constexpr int IDC_CLASHCOUNTER = 1122;
inline constexpr int IDC_COUNTERPATTERN = 1123;
inline constexpr int IDC_COUNTERNOTE = 1124;
inline constexpr int IDC_SAVELIST = 1055;
inline constexpr int IDC_MAKEFOLDERS = 1130;

// History window ("Undo" is IDOK, "Close" IDCANCEL)
inline constexpr int IDD_HISTORY = 141;
inline constexpr int IDC_HISTORYLIST = 1060;
inline constexpr int IDC_HISTORYGROUP = 1061;
inline constexpr int IDC_HISTORYNOTE = 1062;
inline constexpr int IDC_SAVEBATCH = 1063;

// Rule dialog and its pages
inline constexpr int IDD_RULE = 129;
inline constexpr int IDD_CROPPAGE = 134;
inline constexpr int IDD_REPLACEPAGE = 135;
inline constexpr int IDD_CASEPAGE = 137;
inline constexpr int IDD_NUMBERPAGE = 150;
inline constexpr int IDD_METADATAPAGE = 151;
inline constexpr int IDD_CHARACTERSPAGE = 155;
inline constexpr int IDC_RULETYPE = 1020;
inline constexpr int IDC_PAGEAREA = 1006;
inline constexpr int IDC_SAMPLENAME = 1037;
inline constexpr int IDC_PREVIEWNAME = 1038;

// Replace page
inline constexpr int IDC_MATCHCASE = 1007;
inline constexpr int IDC_SEARCHMENU = 1008;
inline constexpr int IDC_REGEXP = 1009;
inline constexpr int IDC_REPLACEMENU = 1010;
inline constexpr int IDC_REPLACEONCE = 1029;
inline constexpr int IDC_MATCHACCENTS = 1030;
inline constexpr int IDC_SEARCH = 1032;
inline constexpr int IDC_REPLACE = 1033;

// Crop page (its ids are its own)
inline constexpr int IDC_CROPLEFT = 1010;
inline constexpr int IDC_CROPRIGHT = 1011;
inline constexpr int IDC_COUNTSPIN = 1013;
inline constexpr int IDC_COUNT = 1025;
inline constexpr int IDC_START = 1037;
inline constexpr int IDC_STARTSPIN = 1038;
inline constexpr int IDC_SMARTCROP = 1040;

// Case page
inline constexpr int IDC_CASESENTENCE = 1020;
inline constexpr int IDC_CASEWORD = 1021;
inline constexpr int IDC_CASELOWER = 1022;
inline constexpr int IDC_CASEUPPER = 1023;

// Number page
inline constexpr int IDC_NUMSTART = 1061;
inline constexpr int IDC_NUMSTEP = 1062;
inline constexpr int IDC_NUMDIGITS = 1063;
inline constexpr int IDC_NUMDIGITSSPIN = 1064;
inline constexpr int IDC_NUMLEFT = 1065;
inline constexpr int IDC_NUMRIGHT = 1066;
inline constexpr int IDC_NUMKEEP = 1067;
inline constexpr int IDC_NUMKEEPSPIN = 1068;
inline constexpr int IDC_NUMSTARTSPIN = 1069;
inline constexpr int IDC_NUMSTEPSPIN = 1070;

// Metadata page
inline constexpr int IDC_METAFIELD = 1071;
inline constexpr int IDC_METADIGITS = 1072;
inline constexpr int IDC_METADIGITSSPIN = 1073;
inline constexpr int IDC_METAFORMAT = 1074;
inline constexpr int IDC_METAFORMATNOTE = 1075;
inline constexpr int IDC_METAMODIFIED = 1076;
inline constexpr int IDC_METAMISSING = 1077;
inline constexpr int IDC_METALEFT = 1079;
inline constexpr int IDC_METARIGHT = 1080;
inline constexpr int IDC_METAWHOLE = 1081;
inline constexpr int IDC_METAKEEP = 1082;
inline constexpr int IDC_METAKEEPSPIN = 1083;
// Characters page
inline constexpr int IDC_CHARSCOMPOSE = 1090;
inline constexpr int IDC_CHARSDECOMPOSE = 1091;
inline constexpr int IDC_CHARSACCENTS = 1092;
inline constexpr int IDC_CHARSASCII = 1093;
inline constexpr int IDC_CHARSPORTABLE = 1094;
inline constexpr int IDC_CHARSGERMAN = 1095;
inline constexpr int IDC_CHARSREPLACEMENTLABEL = 1096;
inline constexpr int IDC_CHARSREPLACEMENT = 1097;

// Snippet menus
inline constexpr int IDR_SEARCHMENU = 136;
inline constexpr int IDR_REPLACEMENU = 137;
