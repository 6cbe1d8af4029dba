#include "shell/start_options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using StartOptionsTest = ::testing::Test;

struct CStartRow {
  CStartOptions options;
  CStartState state;
  CStartDecision expected;
};

constexpr bool H = true;  // for the table: --hidden, --login, tray, input, online

TEST(StartOptionsTest, DecideStart) {
  // options {hidden, login}; state {tray, input, online}; decision {show, explain, login}
  const CStartRow rows[] = {
      // No option: the window, as always.
      {{}, {H, H, false}, {true, false, false}},
      {{}, {false, false, false}, {true, false, false}},
      // --hidden: the tray alone where there is one; otherwise the window and why.
      {{H, false}, {H, H, false}, {false, false, false}},
      {{H, false}, {false, H, false}, {true, true, false}},
      // --login: logs in with what is stored; without it the window shows
      // the Login command's warning.
      {{false, H}, {H, H, false}, {true, false, true}},
      {{false, H}, {H, false, false}, {true, false, true}},
      {{H, H}, {H, H, false}, {false, false, true}},
      {{H, H}, {H, false, false}, {true, false, true}},
      {{H, H}, {false, H, false}, {true, true, true}},
      // Handed to a client that is online already: no second login.
      {{false, H}, {H, H, H}, {true, false, false}},
      {{H, H}, {H, false, H}, {false, false, false}},
  };
  for (const CStartRow& row : rows) {
    SCOPED_TRACE(HandoverRequest(row.options) +
                 " tray=" + std::to_string(row.state.bTrayAvailable) +
                 " input=" + std::to_string(row.state.bLoginInput) +
                 " online=" + std::to_string(row.state.bOnline));
    const CStartDecision decision = DecideStart(row.options, row.state);
    EXPECT_EQ(decision.bShowWindow, row.expected.bShowWindow);
    EXPECT_EQ(decision.bExplainNoTray, row.expected.bExplainNoTray);
    EXPECT_EQ(decision.bLogin, row.expected.bLogin);
  }
}

TEST(StartOptionsTest, HandoverRequestsRoundTrip) {
  const struct {
    CStartOptions options;
    const char* pszLine;
  } rows[] = {
      {{}, "show\n"},
      {{true, false}, "start hidden\n"},
      {{false, true}, "start login\n"},
      {{true, true}, "start hidden login\n"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(HandoverRequest(row.options), row.pszLine);
    EXPECT_EQ(ParseHandoverRequest(row.pszLine), row.options) << row.pszLine;
  }
  // A start with no option words asks for nothing; a newer word is ignored.
  EXPECT_EQ(ParseHandoverRequest("start\n"), CStartOptions{});
  EXPECT_EQ(ParseHandoverRequest("start login minimised\n"), (CStartOptions{false, true}));
  EXPECT_EQ(ParseHandoverRequest(""), std::nullopt);
  EXPECT_EQ(ParseHandoverRequest("login\n"), std::nullopt);
}

TEST(StartOptionsTest, AutostartEntryStartsHiddenAndLogsIn) {
  const std::string strEntry = AutostartEntry("/usr/bin/quorvel");
  EXPECT_EQ(strEntry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(strEntry.find("\nExec=\"/usr/bin/quorvel\" --hidden --login\n"), std::string::npos);
  EXPECT_NE(strEntry.find("\nType=Application\n"), std::string::npos);
  // A path with blanks, quotes, '$', '\' and '%' survives the entry's two
  // levels of escaping.
  EXPECT_NE(AutostartEntry("/opt/my \"q\"$\\%/quorvel")
                .find("\nExec=\"/opt/my \\\\\"q\\\\\"\\\\$\\\\\\\\%%/quorvel\" --hidden --login\n"),
            std::string::npos);
}

}  // namespace
