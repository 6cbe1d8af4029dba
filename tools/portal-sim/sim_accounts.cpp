/*
 * Turns account descriptions into CPortalSimAccount values, either from a file with one account
 * per line or from a single user:password argument. LoadAccountsFile skips blank and comment lines
 * and passes the others to ParseAccountLine, which splits them at blanks and hands each name=value
 * word to ApplyField. Errors come back as false with a text in strError.
 */
#include "sim_accounts.h"

#include <charconv>
#include <fstream>

#include "sim_sockets.h"

namespace {

// The words are views into strLine and last only as long as its text. A carriage return counts as
// a blank, so files with CRLF line ends parse the same.
std::vector<std::string_view> SplitBlanks(std::string_view strLine) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < strLine.size()) {
    while (i < strLine.size() && (strLine[i] == ' ' || strLine[i] == '\t' || strLine[i] == '\r'))
      ++i;
    size_t nStart = i;
    while (i < strLine.size() && strLine[i] != ' ' && strLine[i] != '\t' && strLine[i] != '\r') ++i;
    if (i > nStart) words.push_back(strLine.substr(nStart, i - nStart));
  }
  return words;
}

template <typename T>
bool ParseNumber(std::string_view strText, T& nValue) {
  // The range of the target type applies as well: "-1" is refused for the unsigned mode.
  auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), nValue);
  return ec == std::errc() && pEnd == strText.data() + strText.size() && !strText.empty();
}

// False for an unknown name as well as for a bad value. If a name is repeated, the last value
// stays.
bool ApplyField(std::string_view strName, std::string_view strValue, CPortalSimAccount& account) {
  if (strName == "uid") {
    int64_t nUid = 0;
    if (!ParseNumber(strValue, nUid)) return false;
    account.m_nUid = nUid;
    return true;
  }
  if (strName == "mode") return ParseNumber(strValue, account.m_nMode);
  if (strName == "ip") return ParseIpv4(strValue, account.m_dwIp);
  if (strName == "flux") return ParseNumber(strValue, account.m_nFlux);
  if (strName == "seconds") return ParseNumber(strValue, account.m_nSeconds);
  if (strName == "checkout") return ParseNumber(strValue, account.m_nCheckout);
  if (strName == "mac") {
    account.m_strMac = strValue;
    // "mac=" is refused because an empty MAC in the account means that any is accepted.
    return !strValue.empty();
  }
  if (strName == "plain") {
    int nPlain = 0;
    if (!ParseNumber(strValue, nPlain) || (nPlain != 0 && nPlain != 1)) return false;
    account.m_bPlain = nPlain == 1;
    return true;
  }
  return false;
}

}  // namespace

bool ParseAccountLine(std::string_view strLine, CPortalSimAccount& account, std::string& strError) {
  std::vector<std::string_view> words = SplitBlanks(strLine);
  if (words.size() < 2) {
    strError = "expected a user name and a password";
    return false;
  }
  // Resets the caller's object, so nothing from an earlier line carries over. After a bad field it
  // is left partly filled.
  account = CPortalSimAccount{};
  account.m_strUser = words[0];
  account.m_strPassword = words[1];
  for (size_t i = 2; i < words.size(); ++i) {
    // Splits at the first '=', so a value may itself contain one.
    size_t nEq = words[i].find('=');
    if (nEq == std::string_view::npos ||
        !ApplyField(words[i].substr(0, nEq), words[i].substr(nEq + 1), account)) {
      strError = "bad field \"" + std::string(words[i]) + "\"";
      return false;
    }
  }
  return true;
}

bool ParseAccountArgument(std::string_view strArgument, CPortalSimAccount& account,
                          std::string& strError) {
  // The first colon separates: "a:b:c" gives user "a" and password "b:c", and "a:" gives an empty
  // password.
  size_t nColon = strArgument.find(':');
  if (nColon == std::string_view::npos || nColon == 0) {
    strError = "expected user:password, got \"" + std::string(strArgument) + "\"";
    return false;
  }
  account = CPortalSimAccount{};
  account.m_strUser = strArgument.substr(0, nColon);
  account.m_strPassword = strArgument.substr(nColon + 1);
  return true;
}

bool LoadAccountsFile(const std::string& strPath, std::vector<CPortalSimAccount>& accounts,
                      std::string& strError) {
  std::ifstream file(strPath);
  if (!file) {
    strError = "cannot read " + strPath;
    return false;
  }
  std::string strLine;
  // Skipped lines are counted too, so the number in an error matches the file.
  for (int nLine = 1; std::getline(file, strLine); ++nLine) {
    std::vector<std::string_view> words = SplitBlanks(strLine);
    // Only a '#' at the start of the first word makes a comment; later in a line it is read as
    // part of a word.
    if (words.empty() || words[0].front() == '#') continue;
    CPortalSimAccount account;
    if (!ParseAccountLine(strLine, account, strError)) {
      strError = strPath + ":" + std::to_string(nLine) + ": " + strError;
      return false;
    }
    // Appends, so accounts read before a bad line stay in the vector when the load fails.
    accounts.push_back(account);
  }
  return true;
}
