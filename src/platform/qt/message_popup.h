#pragma once

#include <QWidget>
#include <functional>
#include <string>

// A modeless popup with one message (dialog 133): read-only text and a Close
// button, near the bottom-right corner of the primary screen, above other
// windows. It deletes itself when closed. fnOnClose, when given, runs as the
// Close button closes it (to bring the main window back).
class CQtMessagePopup : public QWidget {
 public:
  CQtMessagePopup(QWidget* pOwner, const std::string& strText, std::function<void()> fnOnClose);

 private:
  void OnCloseButton();

  std::function<void()> m_fnOnClose;
};
