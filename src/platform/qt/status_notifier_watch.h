#pragma once

#include <QObject>
#include <QStringList>

// What the desktop's StatusNotifierWatcher (org.kde.StatusNotifierWatcher on
// the session bus) says about this process's tray item: it is shown while a
// host (a panel that draws the items) is registered and an item of this
// process is registered with the watcher. It follows the watcher's signals
// and the watcher leaving and coming back; every question to the bus is
// asynchronous, so a hung watcher never holds the GUI thread. GUI thread
// only.
class CStatusNotifierWatch : public QObject {
  Q_OBJECT

 public:
  explicit CStatusNotifierWatch(QObject* pParent);

  // A watcher with a registered host is on the session bus now, read
  // through its introspection as Qt's own tray reads it when it chooses
  // between the watcher's protocol and XEmbed.
  static bool IsHostPresent();

  bool IsShown() const { return m_bShown; }

 signals:
  void ShownChanged(bool bShown);

 private slots:
  void Refresh();

 private:
  void OnWatcherAnswer(bool bHost, const QStringList& items, unsigned nGeneration);
  void OnOwnerPid(bool bOwn, unsigned nGeneration);
  void SetShown(bool bShown);

  // Each refresh has a number of its own; answers to an older one are
  // dropped, so the newest state always wins. The state changes only once a
  // refresh has its answer, never in between.
  unsigned m_nGeneration = 0;
  int m_nOwnersAsked = 0;  // of the current refresh, still unanswered
  bool m_bShown = false;
};
