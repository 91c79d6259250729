#pragma once
// The "高级搜索" command: the search dialog over the visible rows of the file list (all of them,
// and the selected ones), hits opened through OpenWorkbook at their cell, and the workbooks with
// hits selected in the list afterwards.

class TMainForm;

// Enables the command and connects it.
void InstallXlsSearchLauncher(TMainForm &AForm);
void LaunchXlsSearch(TMainForm &AForm);
