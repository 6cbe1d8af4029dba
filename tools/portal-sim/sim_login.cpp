/*
 * Takes a login form body apart, checks its clock-keyed password and prints the online record.
 * ParseLoginForm cuts out the raw user name and reads the remaining pairs through ParseForm and
 * FormDecode; the password it yields is still scrambled, as CheckScrambledPassword expects. No
 * state is kept between calls.
 */
#include "sim_login.h"

#include "text/scramble.h"

namespace {

constexpr uint32_t MINUTES_PER_DAY = 1440;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormDecode(std::string_view strText) {
  std::string strOut;
  strOut.reserve(strText.size());
  for (size_t i = 0; i < strText.size(); ++i) {
    char c = strText[i];
    if (c == '+') {
      strOut += ' ';
    } else if (c == '%' && i + 2 < strText.size() && HexValue(strText[i + 1]) >= 0 &&
               HexValue(strText[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter 'A'; the two digits are then skipped.
      strOut += static_cast<char>(HexValue(strText[i + 1]) * 16 + HexValue(strText[i + 2]));
      i += 2;
    } else {
      strOut += c;
    }
  }
  return strOut;
}

std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view strText) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!strText.empty()) {
    size_t nAmp = strText.find('&');
    std::string_view strPiece = strText.substr(0, nAmp);
    strText = nAmp == std::string_view::npos ? std::string_view() : strText.substr(nAmp + 1);
    if (strPiece.empty()) continue;
    size_t nEq = strPiece.find('=');
    pairs.emplace_back(std::string(strPiece.substr(0, nEq)),
                       nEq == std::string_view::npos ? "" : FormDecode(strPiece.substr(nEq + 1)));
  }
  return pairs;
}

bool ParseLoginForm(std::string_view strBody, CLoginForm& form) {
  constexpr std::string_view USER_PREFIX = "username=";
  constexpr std::string_view PASSWORD_MARK = "&password=";
  size_t nMark = strBody.rfind(PASSWORD_MARK);
  if (strBody.substr(0, USER_PREFIX.size()) != USER_PREFIX || nMark == std::string_view::npos ||
      nMark < USER_PREFIX.size())
    return false;
  // With "username=a&b&password=x" the mark is at 12 and the prefix is 9 long, so the name is the
  // 3 characters "a&b".
  form.m_strUser = strBody.substr(USER_PREFIX.size(), nMark - USER_PREFIX.size());
  // The password's own pair is the first of the rest, so "password=..." leads.
  for (auto& [strName, strValue] : ParseForm(strBody.substr(nMark + 1))) {
    // If a name occurs twice, the later value wins; unknown names are ignored.
    if (strName == "password")
      form.m_strPassword = strValue;
    else if (strName == "mac")
      form.m_strMac = strValue;
    else if (strName == "drop")
      form.m_strDrop = strValue;
    else if (strName == "type")
      form.m_strType = strValue;
    else if (strName == "n")
      form.m_strN = strValue;
  }
  return true;
}

std::string MinuteKey(uint32_t nMinute) { return std::to_string(nMinute); }

CPasswordCheck CheckScrambledPassword(std::string_view strScrambled, std::string_view strPassword,
                                      uint32_t nServerMinute) {
  auto matches = [&](uint32_t nMinute) {
    return UnscrambleText(strScrambled, MinuteKey(nMinute)) == strPassword;
  };
  for (uint32_t nMinute : {nServerMinute, nServerMinute - 1, nServerMinute + 1})
    if (matches(nMinute)) return {EPasswordCheck::ACCEPTED, nMinute};
  // Searches outwards, so the minute reported is the nearest that matches, the earlier one on a
  // tie. A wrong password costs the full 3 + 2 * 1439 = 2881 attempts.
  for (uint32_t nDistance = 2; nDistance <= MINUTES_PER_DAY; ++nDistance)
    for (uint32_t nMinute : {nServerMinute - nDistance, nServerMinute + nDistance})
      if (matches(nMinute)) return {EPasswordCheck::CLOCK_OFF, nMinute};
  return {};
}

std::string FormatOnlineRecord(int64_t nUid, uint32_t dwIp, uint32_t nMode, int64_t nFlux,
                               int64_t nSeconds, int64_t nCheckout) {
  uint64_t nAddressAndMode = (static_cast<uint64_t>(dwIp) << 32) | nMode;
  return std::to_string(nUid) + "," + std::to_string(nAddressAndMode) + "," +
         std::to_string(nFlux) + "," + std::to_string(nSeconds) + "," + std::to_string(nCheckout);
}
