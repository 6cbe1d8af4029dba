#pragma once

#include <QWebEngineView>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QWebEngineProfile;

// Tells a link meant for the program from one for the view: the command
// that the link carries, or nullopt to let it load.
using AppLinkFilter = std::optional<std::string> (*)(std::string_view strUrl);

// An HTML view on Qt WebEngine made into a dialog item: it takes the place
// and the id of a placeholder item, and stops the links that its filter
// names a command for, handing the command to OnAppCmd; every other link
// loads in the view. The engine asks about "app:" links only. The page lives in a profile of its
// own, off the record, so nothing of it is written to disk. Create it only when a page is to be
// shown: the engine behind it is large.
class CHtmlCtrl : public QWebEngineView {
 public:
  explicit CHtmlCtrl(AppLinkFilter fnAppLink);
  ~CHtmlCtrl() override;
  CHtmlCtrl(const CHtmlCtrl&) = delete;
  CHtmlCtrl& operator=(const CHtmlCtrl&) = delete;

  // Replaces the item nId of pParent (one of its items by id) by the view,
  // with the item's rectangle and its id; false when there is no such item.
  bool CreateFromStatic(int nId, QWidget* pParent, std::map<int, QWidget*>& items);
  void Navigate(const std::string& strUrl);

  // Called before every navigation with its target; true cancels it.
  virtual bool OnBeforeNavigate2(const QUrl& url);
  // The text after "app:" of a trapped link; nothing to do in this client.
  virtual void OnAppCmd(const std::string& strRest);

 private:
  const AppLinkFilter m_fnAppLink;
  QWebEngineProfile* m_pProfile;
};
