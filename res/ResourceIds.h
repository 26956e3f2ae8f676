/*
 * Gives the resources, controls and commands compile-time numbers. A number is unique within its
 * kind but not across kinds: 102 is both IDD_MAIN and IDS_FOLDER_QUESTION, so an id has meaning
 * only with the look-up it is passed to.
 */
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
// IDOK and IDCANCEL have the same values as in the Win32 API.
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
// The scope commands run from 32809 to 32811 without a gap.
inline constexpr int ID_SCOPE_NAME = 32809;
inline constexpr int ID_SCOPE_NAMEEXT = 32810;
inline constexpr int ID_SCOPE_FULLPATH = 32811;

// Confirmation window
inline constexpr int IDD_CONFIRM = 140;
inline constexpr int IDC_PLANLIST = 1034;
inline constexpr int IDC_PLANGROUP = 1054;
