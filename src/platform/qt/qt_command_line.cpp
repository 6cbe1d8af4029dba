/*
 * Turns the argument list into a CQtCommandLine. CParser declares the options once, for parsing
 * and for the help text. ParseCommandLine stops at a parse error or a stray argument, then copies
 * the flags and reads the on|off options in a fixed order, where the first bad value ends the
 * reading.
 */
#include "platform/qt/qt_command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// parser has to stay the first member: members are initialised in the order they are declared, and
// help and version come from calls on it.
struct CParser {
  QCommandLineParser parser;
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption version = parser.addVersionOption();
  QCommandLineOption hidden{"hidden", "Start in the tray without showing the window."};
  QCommandLineOption login{"login", "Log in with the stored server, user name and password."};
  QCommandLineOption autostart{
      "autostart", "Start hidden and log in with every desktop session (on), or no more (off).",
      "on|off"};
  QCommandLineOption reconnect{
      "reconnect", "Log in again by itself when the session is lost (on), or no more (off).",
      "on|off"};
  QCommandLineOption notifications{
      "notifications",
      "Show the portal's messages as desktop notifications (on), or in popups (off).", "on|off"};
  QCommandLineOption closeToTray{
      "close-to-tray",
      "Let the close box and Escape hide the window into the tray (on), or end Quorvel (off).",
      "on|off"};

  CParser() {
    parser.setApplicationDescription("Desktop client for broadband networks with a login portal.");
    parser.addOption(hidden);
    parser.addOption(login);
    parser.addOption(autostart);
    parser.addOption(reconnect);
    parser.addOption(notifications);
    parser.addOption(closeToTray);
  }
};

// The value of an on|off option: On, Off, or Keep with the error set.
template <typename Switch>
Switch OnOffValue(const QString& strOption, const QString& strValue, QString& strError) {
  // The match is exact: "--autostart=ON" gives Keep and an error that quotes 'ON'.
  if (strValue == "on") return Switch::On;
  if (strValue == "off") return Switch::Off;
  strError = "--" + strOption + " takes on or off, not '" + strValue + "'.";
  return Switch::Keep;
}

}  // namespace

CQtCommandLine ParseCommandLine(const QStringList& args) {
  CParser p;
  CQtCommandLine line;
  // parse() only reports a failure, where process() would print the message and end the program
  // itself.
  if (!p.parser.parse(args)) {
    line.strError = p.parser.errorText();
    return line;
  }
  if (!p.parser.positionalArguments().isEmpty()) {
    line.strError = "Unexpected argument '" + p.parser.positionalArguments().first() + "'.";
    return line;
  }
  // addHelpOption() registers --help-all as well, but the option it returns stands for --help
  // alone.
  line.bHelp = p.parser.isSet(p.help) || p.parser.isSet("help-all");
  line.bVersion = p.parser.isSet(p.version);
  line.bHidden = p.parser.isSet(p.hidden);
  line.bLogin = p.parser.isSet(p.login);
  if (p.parser.isSet(p.autostart))
    line.autostart = OnOffValue<CQtCommandLine::Autostart>("autostart", p.parser.value(p.autostart),
                                                           line.strError);
  // An earlier switch keeps its value when a later one is wrong: "--autostart=on
  // --reconnect=maybe" leaves autostart On with strError set, so strError must be looked at first.
  if (p.parser.isSet(p.reconnect) && line.strError.isEmpty())
    line.reconnect = OnOffValue<CQtCommandLine::Reconnect>("reconnect", p.parser.value(p.reconnect),
                                                           line.strError);
  if (p.parser.isSet(p.notifications) && line.strError.isEmpty())
    line.notifications = OnOffValue<CQtCommandLine::Switch>(
        "notifications", p.parser.value(p.notifications), line.strError);
  if (p.parser.isSet(p.closeToTray) && line.strError.isEmpty())
    line.closeToTray = OnOffValue<CQtCommandLine::Switch>(
        "close-to-tray", p.parser.value(p.closeToTray), line.strError);
  return line;
}

// The constructor alone declares the options, so no arguments need parsing here.
QString CommandLineHelp() { return CParser().parser.helpText(); }
