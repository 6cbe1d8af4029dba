#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "platform/qt/html_ctrl.h"

// The online status page (dialog 131): the portal's page in m_page, which
// takes the place of the placeholder 1011; "Close" (id 1) ends the dialog,
// "Self-service" (32772) runs its action and leaves the page open. The
// caption shows the address of the page in view, as the dialog has no room
// for it. Escape ends the dialog wherever the focus is, before the page can
// see the key: a page that takes every key, or hangs, cannot keep it open.
class CStatusPageDlg : public QDialog {
 public:
  CStatusPageDlg(std::string strUrl, std::function<void()> fnSelfService, AppLinkFilter fnAppLink,
                 std::function<void(const std::string&)> fnOpenLink = {},
                 QWidget* pParent = nullptr);
  ~CStatusPageDlg() override;

  // Places the view and starts loading the page; it loads on its own time.
  bool OnInitDialog();
  void OnSelfService();

  CHtmlCtrl& Page() { return m_page; }

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  CHtmlCtrl m_page;
  std::map<int, QWidget*> m_items;
  const std::string m_strUrl;
  const std::function<void()> m_fnSelfService;
};
