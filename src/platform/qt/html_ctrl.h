#pragma once

#include <QWebEngineView>
#include <functional>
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
// names a command for, handing the command to OnAppCmd. It stays on the
// origin (http, host and port) of the page it was navigated to: other
// "http:" and "https:" links that the user follows go to fnOpenLink, fully
// encoded, one for each click or key of the user's own on the view, so a
// page cannot send a stream of them; every other navigation away and every
// other scheme is refused, and none is handed to the desktop. Script
// dialogs never block: an alert is dropped, a confirm or prompt is
// cancelled. The page lives in a profile of its own, off the record, so
// nothing of it is written to disk. Create it only when a page is to be
// shown: the engine behind it is large.
class CHtmlCtrl : public QWebEngineView {
 public:
  explicit CHtmlCtrl(AppLinkFilter fnAppLink,
                     std::function<void(const std::string&)> fnOpenLink = {});
  ~CHtmlCtrl() override;
  CHtmlCtrl(const CHtmlCtrl&) = delete;
  CHtmlCtrl& operator=(const CHtmlCtrl&) = delete;

  // Replaces the item nId of pParent (one of its items by id) by the view,
  // with the item's rectangle and its id; false when there is no such item.
  bool CreateFromStatic(int nId, QWidget* pParent, std::map<int, QWidget*>& items);
  // Loads the page whose origin the view keeps to from then on.
  void Navigate(const std::string& strUrl);

  // Called before every navigation with its target, and whether it is a
  // link of the main frame that the user followed; true cancels it.
  virtual bool OnBeforeNavigate2(const QUrl& url, bool bFollowedLink);
  // The text after "app:" of a trapped link; nothing to do in this client.
  virtual void OnAppCmd(const std::string& strRest);

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  bool IsHome(const QUrl& url) const;

  const AppLinkFilter m_fnAppLink;
  const std::function<void(const std::string&)> m_fnOpenLink;
  QWebEngineProfile* m_pProfile;
  QUrl m_home;
  // A click or key of the user's own on the view since the last hand-off.
  bool m_bUserInput = false;
};
