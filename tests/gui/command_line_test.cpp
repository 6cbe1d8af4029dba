/*
 * Checks how ParseCommandLine turns a list of arguments into a CQtCommandLine, and which results
 * make EndsAtOnce() true. Three tests walk tables of good lines, where an on/off switch that was
 * not given must read Keep and strError must stay empty. The last walks lines that must fail with
 * a text in strError. Each row parses a list of its own, so the order of the rows does not matter.
 */
#include "platform/qt/qt_command_line.h"

#include <gtest/gtest.h>

namespace {

using CommandLineTest = ::testing::Test;
using Autostart = CQtCommandLine::Autostart;

TEST(CommandLineTest, ReadsTheOptions) {
  const struct {
    QStringList args;
    bool bHidden, bLogin;
    Autostart autostart;
    bool bHelp, bVersion, bEndsAtOnce;
  } rows[] = {
      {{}, false, false, Autostart::Keep, false, false, false},
      {{"--hidden"}, true, false, Autostart::Keep, false, false, false},
      {{"--login"}, false, true, Autostart::Keep, false, false, false},
      {{"--hidden", "--login"}, true, true, Autostart::Keep, false, false, false},
      {{"--autostart=on"}, false, false, Autostart::On, false, false, true},
      {{"--autostart", "off"}, false, false, Autostart::Off, false, false, true},
      {{"--version"}, false, false, Autostart::Keep, false, true, true},
      {{"-v"}, false, false, Autostart::Keep, false, true, true},
      {{"--help"}, false, false, Autostart::Keep, true, false, true},
      {{"--help-all"}, false, false, Autostart::Keep, true, false, true},
  };
  for (const auto& row : rows) {
    // The EXPECT checks do not stop the loop, so a failure in one row leaves the others running,
    // and this trace names the row's arguments in the message.
    SCOPED_TRACE(row.args.join(' ').toStdString());
    // The program name stands first, as in argv, so the row without arguments still passes a list
    // of one entry.
    const CQtCommandLine line = ParseCommandLine(QStringList{"quorvel"} + row.args);
    EXPECT_TRUE(line.strError.isEmpty()) << line.strError.toStdString();
    EXPECT_EQ(line.bHidden, row.bHidden);
    EXPECT_EQ(line.bLogin, row.bLogin);
    EXPECT_EQ(line.autostart, row.autostart);
    EXPECT_EQ(line.bHelp, row.bHelp);
    EXPECT_EQ(line.bVersion, row.bVersion);
    EXPECT_EQ(line.EndsAtOnce(), row.bEndsAtOnce);
  }
}

TEST(CommandLineTest, ReadsTheReconnectSwitch) {
  using Reconnect = CQtCommandLine::Reconnect;
  const struct {
    QStringList args;
    Reconnect reconnect;
    Autostart autostart;
  } rows[] = {
      {{"--reconnect=on"}, Reconnect::On, Autostart::Keep},
      {{"--reconnect", "off"}, Reconnect::Off, Autostart::Keep},
      {{"--reconnect=on", "--autostart=off"}, Reconnect::On, Autostart::Off},
      {{"--hidden"}, Reconnect::Keep, Autostart::Keep},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.join(' ').toStdString());
    const CQtCommandLine line = ParseCommandLine(QStringList{"quorvel"} + row.args);
    EXPECT_TRUE(line.strError.isEmpty()) << line.strError.toStdString();
    EXPECT_EQ(line.reconnect, row.reconnect);
    EXPECT_EQ(line.autostart, row.autostart);
    // No row gives --autostart alone, so the reconnect column decides by itself. A row with only
    // --autostart=on would need true here, as the first test's table shows.
    EXPECT_EQ(line.EndsAtOnce(), row.reconnect != Reconnect::Keep);
  }
}

TEST(CommandLineTest, ReadsTheNotificationsAndCloseToTraySwitches) {
  using Switch = CQtCommandLine::Switch;
  const struct {
    QStringList args;
    Switch notifications;
    Switch closeToTray;
  } rows[] = {
      {{"--notifications=on"}, Switch::On, Switch::Keep},
      {{"--notifications", "off"}, Switch::Off, Switch::Keep},
      {{"--close-to-tray=on"}, Switch::Keep, Switch::On},
      {{"--close-to-tray=off", "--notifications=on"}, Switch::On, Switch::Off},
      {{"--login"}, Switch::Keep, Switch::Keep},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.join(' ').toStdString());
    const CQtCommandLine line = ParseCommandLine(QStringList{"quorvel"} + row.args);
    EXPECT_TRUE(line.strError.isEmpty()) << line.strError.toStdString();
    EXPECT_EQ(line.notifications, row.notifications);
    EXPECT_EQ(line.closeToTray, row.closeToTray);
    // One switch other than Keep is enough: off counts as much as on, and --login, which leaves
    // both at Keep, gives false.
    EXPECT_EQ(line.EndsAtOnce(),
              row.notifications != Switch::Keep || row.closeToTray != Switch::Keep);
  }
}

TEST(CommandLineTest, AWrongLineEndsWithItsError) {
  // Wrong here are an unknown option, a value other than on or off, a missing value and a stray
  // word. Two rows put a good switch before the bad one: --autostart=on followed by --reconnect=1
  // must still yield an error.
  for (const QStringList& args :
       {QStringList{"--bogus"}, QStringList{"--autostart=yes"}, QStringList{"--autostart"},
        QStringList{"stray"}, QStringList{"--reconnect=yes"}, QStringList{"--reconnect"},
        QStringList{"--autostart=on", "--reconnect=1"}, QStringList{"--notifications=1"},
        QStringList{"--close-to-tray"}, QStringList{"--reconnect=on", "--close-to-tray=yes"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CQtCommandLine line = ParseCommandLine(QStringList{"quorvel"} + args);
    EXPECT_FALSE(line.strError.isEmpty());
    EXPECT_TRUE(line.EndsAtOnce());
  }
}

}  // namespace
