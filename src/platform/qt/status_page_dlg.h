#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "platform/qt/html_ctrl.h"

// The online status page (dialog 131): the portal's page in m_page, which
// takes the place of the placeholder 1011; "Close" (id 1) ends the dialog,
// "Self-service" (32772) runs its action and leaves the page open.
class CStatusPageDlg : public QDialog {
 public:
  CStatusPageDlg(std::string strUrl, std::function<void()> fnSelfService, AppLinkFilter fnAppLink,
                 QWidget* pParent = nullptr);

  // Places the view and starts loading the page; it loads on its own time.
  bool OnInitDialog();
  void OnSelfService();

  CHtmlCtrl& Page() { return m_page; }

 private:
  CHtmlCtrl m_page;
  std::map<int, QWidget*> m_items;
  const std::string m_strUrl;
  const std::function<void()> m_fnSelfService;
};
