#pragma once

#include <QString>
#include <QStringList>

// The client's command line as QCommandLineParser reads it. What to do with
// the options is decided elsewhere; this only reads them.
struct CQtCommandLine {
  enum class Autostart { Keep, On, Off };
  enum class Reconnect { Keep, On, Off };
  // The switches of the desktop's notifications and of closing into the tray.
  enum class Switch { Keep, On, Off };

  bool bHidden = false;
  bool bLogin = false;
  Autostart autostart = Autostart::Keep;
  Reconnect reconnect = Reconnect::Keep;  // the automatic login after a lost session
  Switch notifications = Switch::Keep;    // desktop notifications in place of popups
  Switch closeToTray = Switch::Keep;      // the close box and Escape hide into the tray
  bool bHelp = false;
  bool bVersion = false;
  QString strError;  // not empty: the line is wrong, and says how

  // Help, version, an error and the autostart, reconnect, notifications
  // and close-to-tray switches are answered and the program ends, without a
  // window or a display.
  bool EndsAtOnce() const {
    return bHelp || bVersion || autostart != Autostart::Keep || reconnect != Reconnect::Keep ||
           notifications != Switch::Keep || closeToTray != Switch::Keep || !strError.isEmpty();
  }
};

// args: the program name first, as QCoreApplication::arguments() has it.
CQtCommandLine ParseCommandLine(const QStringList& args);

// The --help text; needs the application object for the program's name.
QString CommandLineHelp();
