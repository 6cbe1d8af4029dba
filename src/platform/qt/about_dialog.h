#pragma once

#include <QDialog>

// The About dialog (dialog 100): the program's icon, its version as
// "Version:13。" in control 1014, the maker's notice, and "确定" (id 1),
// which closes it.
class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* pParent = nullptr);
};

// Shows the About dialog modally, owned by pParent (the main window, so that
// it comes up above the always-on-top main window).
void ShowAboutDialog(QWidget* pParent);
