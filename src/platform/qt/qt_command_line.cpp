#include "platform/qt/qt_command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

struct CParser {
  QCommandLineParser parser;
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption version = parser.addVersionOption();
  QCommandLineOption hidden{"hidden", "Start in the tray without showing the window."};
  QCommandLineOption login{"login", "Log in with the stored server, user name and password."};
  QCommandLineOption autostart{
      "autostart", "Start hidden and log in with every desktop session (on), or no more (off).",
      "on|off"};

  CParser() {
    parser.setApplicationDescription("Desktop client for broadband networks with a login portal.");
    parser.addOption(hidden);
    parser.addOption(login);
    parser.addOption(autostart);
  }
};

}  // namespace

CQtCommandLine ParseCommandLine(const QStringList& args) {
  CParser p;
  CQtCommandLine line;
  if (!p.parser.parse(args)) {
    line.strError = p.parser.errorText();
    return line;
  }
  if (!p.parser.positionalArguments().isEmpty()) {
    line.strError = "Unexpected argument '" + p.parser.positionalArguments().first() + "'.";
    return line;
  }
  line.bHelp = p.parser.isSet(p.help) || p.parser.isSet("help-all");
  line.bVersion = p.parser.isSet(p.version);
  line.bHidden = p.parser.isSet(p.hidden);
  line.bLogin = p.parser.isSet(p.login);
  if (p.parser.isSet(p.autostart)) {
    const QString strValue = p.parser.value(p.autostart);
    if (strValue == "on")
      line.autostart = CQtCommandLine::Autostart::On;
    else if (strValue == "off")
      line.autostart = CQtCommandLine::Autostart::Off;
    else
      line.strError = "--autostart takes on or off, not '" + strValue + "'.";
  }
  return line;
}

QString CommandLineHelp() { return CParser().parser.helpText(); }
