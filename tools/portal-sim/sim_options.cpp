/*
 * Turns the command line into a CPortalSimOptions. ParsePortalSimArgs splits each argument into a
 * name and a value and hands the pair to ApplyOption, which tries two tables of member pointers
 * and then the options that need conversion or a file. Options apply in the order given, so a
 * later value replaces an earlier one, while accounts add up. Parsing stops at the first error
 * with the earlier options already stored, so the result is of use only after a return of true.
 */
#include "sim_options.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "platform/text_codec.h"
#include "sim_accounts.h"

// The names and defaults are written out by hand here, so a change to the tables below or to the
// defaults in CPortalSimOptions has to be repeated in this text.
const char* const PORTAL_SIM_USAGE =
    "Usage: portal-sim [options]\n"
    "A portal server for tests and demonstrations. Runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --address A          portal address, dotted IPv4 (default 127.0.0.1)\n"
    "  --http-port N        login and logout port (default 3333; 0 = any free port)\n"
    "  --web-port N         notice, status page, download and push control port\n"
    "                       (default 80)\n"
    "  --self-service-port N  self-service site port (default 8800)\n"
    "  --heartbeat-port N   UDP heartbeat port (default 3335)\n"
    "  --probe-address A    also answer discovery probes on this address (default: none)\n"
    "  --probe-port N       discovery probe port (default 80)\n"
    "  --probe-page TEXT    page served to probes (default: an intercept page naming\n"
    "                       http://<portal address>/index.html)\n"
    "  --accounts FILE      accounts, one a line: user password [uid=N] [mode=N]\n"
    "                       [ip=a.b.c.d] [flux=N] [seconds=N] [checkout=N] [mac=aa:bb:..]\n"
    "                       [plain=1]; '#' starts a comment line; UTF-8\n"
    "  --account U:P        one more account (repeatable)\n"
    "  --clock-offset S     server clock = system clock + S seconds (default 0)\n"
    "  --reply TEXT         answer every login with exactly TEXT\n"
    "  --login-delay MS     answer logins MS milliseconds late (default 0)\n"
    "  --logout-reply TEXT  answer every logout with exactly TEXT\n"
    "  --notice TEXT        notice served by /get_msg.php (UTF-8, served as CP936)\n"
    "  --log FILE           request log (default: standard output; '-' = standard output)\n"
    "  --help               this text\n"
    "\n"
    "Push a server message: curl 'http://<address>:<web "
    "port>/sim/push?to=127.0.0.1&kind=2&text=Hi'\n"
    "(optional port=N, default 10333).\n"
    "Forget every session, as a restarted portal does: curl 'http://<address>:<web "
    "port>/sim/forget'\n";

namespace {

bool ParsePort(std::string_view strText, uint16_t& nPort) {
  // Parsing straight into a uint16_t makes from_chars do the range check: "70000" is reported as
  // out of range. "80x" fails because the end is not reached, and "-1" because the type is
  // unsigned; 0 is accepted.
  auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), nPort);
  return !strText.empty() && ec == std::errc() && pEnd == strText.data() + strText.size();
}

bool ParseSeconds(std::string_view strText, int64_t& nSeconds) {
  // from_chars takes a leading '-' but not a '+', so the plus is removed first: "+30" gives 30 and
  // "-30" gives -30.
  if (!strText.empty() && strText.front() == '+') strText.remove_prefix(1);
  auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), nSeconds);
  return !strText.empty() && ec == std::errc() && pEnd == strText.data() + strText.size();
}

// Options whose value is taken as it stands, and the port options.
const std::pair<std::string_view, std::string CPortalSimOptions::*> TEXT_OPTIONS[] = {
    {"--address", &CPortalSimOptions::m_strAddress},
    {"--probe-address", &CPortalSimOptions::m_strProbeAddress},
    {"--probe-page", &CPortalSimOptions::m_strProbePage},
    {"--reply", &CPortalSimOptions::m_strLoginReply},
    {"--logout-reply", &CPortalSimOptions::m_strLogoutReply},
    {"--log", &CPortalSimOptions::m_strLogFile},
};
// A port option needs only a row here to be parsed and range-checked; the loop in ApplyOption
// writes through the member pointer.
const std::pair<std::string_view, uint16_t CPortalSimOptions::*> PORT_OPTIONS[] = {
    {"--http-port", &CPortalSimOptions::m_nHttpPort},
    {"--web-port", &CPortalSimOptions::m_nWebPort},
    {"--self-service-port", &CPortalSimOptions::m_nSelfServicePort},
    {"--heartbeat-port", &CPortalSimOptions::m_nHeartbeatPort},
    {"--probe-port", &CPortalSimOptions::m_nProbePort},
};

bool ApplyOption(std::string_view strName, const std::string& strValue, CPortalSimOptions& options,
                 std::string& strError) {
  for (const auto& [strOption, pField] : TEXT_OPTIONS) {
    if (strName != strOption) continue;
    options.*pField = strValue;
    return true;
  }
  for (const auto& [strOption, pField] : PORT_OPTIONS) {
    if (strName != strOption) continue;
    if (ParsePort(strValue, options.*pField)) return true;
    strError = "bad " + std::string(strName) + " \"" + strValue + "\"";
    return false;
  }
  if (strName == "--notice") {
    // Converted once here, so the stored notice is already CP936; the options in TEXT_OPTIONS keep
    // their bytes as given.
    options.m_strNotice = Utf8ToCp936(strValue);
    return true;
  }
  if (strName == "--accounts") return LoadAccountsFile(strValue, options.m_accounts, strError);
  if (strName == "--account") {
    CPortalSimAccount account;
    if (!ParseAccountArgument(strValue, account, strError)) return false;
    options.m_accounts.push_back(account);
    return true;
  }
  if (strName == "--login-delay") {
    // ParseSeconds also serves the clock offset, where negative values are meaningful, so the
    // delay has to refuse them itself; zero is allowed.
    if (ParseSeconds(strValue, options.m_nLoginDelayMs) && options.m_nLoginDelayMs >= 0)
      return true;
    strError = "bad --login-delay \"" + strValue + "\"";
    return false;
  }
  if (strName == "--clock-offset") {
    if (ParseSeconds(strValue, options.m_nClockOffset)) return true;
    strError = "bad --clock-offset \"" + strValue + "\"";
    return false;
  }
  strError = "unknown option " + std::string(strName);
  return false;
}

}  // namespace

bool ParsePortalSimArgs(int argc, char** argv, CPortalSimOptions& options, bool& bHelp,
                        std::string& strError) {
  bHelp = false;
  // Set before the loop so that --log can replace it.
  options.m_strLogFile = "-";
  for (int i = 1; i < argc; ++i) {
    std::string_view strArg = argv[i];
    if (strArg == "--help" || strArg == "-h") {
      bHelp = true;
      // Help ends the parsing at once: arguments after it are not looked at, but an error before
      // it has already returned false.
      return true;
    }
    // The split is at the first '=', so "--reply=a=b" gives the name "--reply" and the value
    // "a=b". An empty value can be given as "--notice=".
    size_t nEq = strArg.find('=');
    std::string_view strName = strArg.substr(0, nEq);
    std::string strValue;
    if (nEq != std::string_view::npos) {
      strValue = strArg.substr(nEq + 1);
    } else if (strName.rfind("--", 0) == 0 && i + 1 < argc) {
      // The next argument is taken whatever it looks like, which lets "--clock-offset -30" work;
      // it also means that an option with its value left out swallows the option after it.
      strValue = argv[++i];
    } else {
      strError = (strName.rfind("--", 0) == 0 ? "missing value for " : "unknown argument ") +
                 std::string(strName);
      return false;
    }
    if (!ApplyOption(strName, strValue, options, strError)) return false;
  }
  return true;
}
