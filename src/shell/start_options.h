#pragma once

#include <optional>
#include <string>

// What the command line asks of a start. The same options reach a running
// client when a second start hands them over.
struct CStartOptions {
  bool bHidden = false;  // stay in the tray, no window
  bool bLogin = false;   // log in with what the window holds, as Login does

  bool operator==(const CStartOptions&) const = default;
};

// What the client finds when it acts on the options.
struct CStartState {
  bool bTrayAvailable = false;
  bool bLoginInput = false;  // a user name and a password are in the window
  bool bOnline = false;
};

struct CStartDecision {
  bool bShowWindow = true;
  // --hidden was asked for, but nothing would show the client: say why.
  bool bExplainNoTray = false;
  // Run the Login command; with no user name or password it shows its own
  // warning, so the window is shown for it.
  bool bLogin = false;

  bool operator==(const CStartDecision&) const = default;
};

CStartDecision DecideStart(const CStartOptions& options, const CStartState& state);

// The line a second start sends to the running client: "show" alone for no
// options (what every start sent before options existed), else "start"
// followed by the option names, e.g. "start hidden login".
std::string HandoverRequest(const CStartOptions& options);

// The options of a request line (trailing line break allowed); nullopt for a
// line that is neither form. Unknown option names are ignored, so a newer
// client can hand over to an older one.
std::optional<CStartOptions> ParseHandoverRequest(const std::string& strLine);

// The autostart entry: starts the client at strExec in the tray and logs in.
std::string AutostartEntry(const std::string& strExec);
