// quorvelctl: asks a running quorveld for its status, or to log in or out,
// over its control socket.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "headless/control_protocol.h"
#include "headless/status_report.h"
#include "platform/linux/control_socket_linux.h"

namespace {

// Goes to stdout for --help and to stderr after a usage error. Its last line promises the exit
// statuses that main returns, so the two must change together.
constexpr char USAGE[] =
    "Usage: quorvelctl [--socket PATH] [--system] COMMAND\n"
    "Talks to a running quorveld.\n"
    "\n"
    "Commands:\n"
    "  status          where the session stands\n"
    "  status --json   the same as one JSON object\n"
    "  login           log in with the stored user name and password\n"
    "  logout          log the session out\n"
    "\n"
    "  --socket PATH   quorveld's control socket\n"
    "                  (default: $XDG_RUNTIME_DIR/quorvel/control)\n"
    "  --system        the system service's socket, /run/quorvel/control\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 usage error, 3 no quorveld running.\n";

int UsageError(const std::string& strWhy) {
  std::fprintf(stderr, "quorvelctl: %s\n\n%s", strWhy.c_str(), USAGE);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string strSocket;
  bool bSystem = false;
  bool bJson = false;
  std::optional<EControlCommand> command;
  // Options and the command may come in any order, with one exception: --json counts only once
  // status has been read. "status --json" works, while "--json status" ends as an unknown
  // argument.
  for (int i = 1; i < argc; ++i) {
    const std::string_view strArg = argv[i];
    if (strArg == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (strArg == "--socket") {
      // The end test must come first, because argv[argc] is a null pointer and has no first
      // character to look at.
      if (++i == argc || argv[i][0] == '\0') return UsageError("--socket needs a path");
      strSocket = argv[i];
    } else if (strArg.starts_with("--socket=")) {
      strSocket = std::string(strArg.substr(9));
      if (strSocket.empty()) return UsageError("--socket needs a path");
    } else if (strArg == "--system") {
      bSystem = true;
    } else if (strArg == "--json" && command == EControlCommand::Status) {
      bJson = true;
    } else if (const std::optional<EControlCommand> word = ParseControlRequest(strArg);
               word && !command) {
      // Only the first command word is taken. In "status login" the second word falls through to
      // the unknown argument error.
      command = word;
    } else {
      return UsageError("unknown argument " + std::string(strArg));
    }
  }
  if (!command) return UsageError("no command");
  // A path given with --socket wins over --system, whichever came first.
  if (strSocket.empty()) {
    if (bSystem) {
      strSocket = "/run/quorvel/control";
    } else {
      const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
      // A relative value is treated like an unset one, so the socket path built from it is always
      // absolute.
      if (pszRuntime == nullptr || pszRuntime[0] != '/') {
        std::fputs("quorvelctl: XDG_RUNTIME_DIR is not set; use --socket PATH or --system\n",
                   stderr);
        return 3;
      }
      strSocket = std::string(pszRuntime) + "/quorvel/control";
    }
  }

  std::string strReply;
  // Only Answered goes on past the switch; the other outcomes end the run here, before strReply is
  // parsed.
  switch (
      SendControlRequest(strSocket, FormatControlRequest(*command), MAX_CONTROL_ANSWER, strReply)) {
    case EControlRequest::Answered:
      break;
    case EControlRequest::NoServer:
      std::fprintf(stderr, "quorvelctl: no quorveld is running (%s).\n", strSocket.c_str());
      return 3;
    case EControlRequest::Denied:
      std::fprintf(stderr, "quorvelctl: %s is another user's; run as that user or as root.\n",
                   strSocket.c_str());
      return 1;
    case EControlRequest::Failed:
      std::fprintf(stderr, "quorvelctl: no answer from quorveld (%s).\n", strSocket.c_str());
      return 1;
  }
  const std::optional<CControlAnswer> answer = ParseControlAnswer(strReply);
  if (!answer) {
    std::fputs("quorvelctl: quorveld's answer cannot be read\n", stderr);
    return 1;
  }
  if (!answer->bTaken) {
    std::string strReason = answer->strReason;
    // The reason came over the socket and may go to a terminal, so control bytes such as ESC
    // (0x1B) become '?'. The cast keeps bytes from 0x80 up, and with them UTF-8 text: as a signed
    // char they would be negative and count as below 0x20.
    for (char& ch : strReason)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    std::fprintf(stderr, "quorvelctl: %s\n", strReason.c_str());
    return 1;
  }
  // For login and logout a taken request is the whole result, so success prints nothing.
  if (*command != EControlCommand::Status) return 0;
  const std::optional<std::string> strStatus = bJson ? StatusJson(*answer) : StatusText(*answer);
  if (!strStatus) {
    std::fputs("quorvelctl: quorveld's status cannot be read\n", stderr);
    return 1;
  }
  std::fputs(strStatus->c_str(), stdout);
  // The JSON object ends at its closing brace, so the line end is added here.
  if (bJson) std::fputc('\n', stdout);
  return 0;
}
