#include "portal/login_reply.h"

#include <algorithm>

#include "text/decimal.h"

namespace {

struct CKeywordRow {
  const char* pszKeyword;
  const char* pszMessage;
};

// Keyword rows after the '@' test, in the order they are tried.
constexpr CKeywordRow KEYWORD_ROWS[] = {
    {"password_error", "Password are not correct"},
    {"non_auth_error", "Please use Internet now,Because you do not need certification"},
    {"status_error", "You have Arrearage,Please recharge now."},
    {"available_error", "Your account is disabled."},
    {"sync_error", "Your account is changed. Please waiting for 2 minutes."},
    {"delete_error", "Your account is deleted."},
    {"ip_exist_error", "IP already exists, please try again later."},
    {"usernum_error", "Have reached the maximum number of users."},
    {"online_num_error", "Have reached the maximum number of users for this account."},
    {"proxy_error", "More than one NIC,Please disable the unused NIC."},
    {"mode_error", "Disable use Quorvel Client, Please use the web visit."},
    {"flux_error", "Your traffic has been overrun."},
    {"minutes_error", "Your time has been overrun."},
    {"ip_error", "Your IP address can not be used"},
    {"time_policy_error", "This time does not allow connections."},
};

// True when c occurs in the text and its first occurrence is not the first
// character.
bool HasMarkerAfterStart(std::string_view strText, char c) {
  const size_t nPos = strText.find(c);
  return nPos != std::string_view::npos && nPos != 0;
}

// Takes the text up to the next ',' as a field and drops it with its comma
// from strRest; with no ',' left the field is empty and strRest stays whole.
std::string_view NextField(std::string_view& strRest) {
  const size_t nComma = strRest.find(',');
  if (nComma == std::string_view::npos) return {};
  const std::string_view strField = strRest.substr(0, nComma);
  strRest.remove_prefix(nComma + 1);
  return strField;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A field of the online record that reads as a number and nothing else:
// blanks, an optional sign, digits, blanks. An empty field reads as 0.
bool IsNumberField(std::string_view strField) {
  size_t i = 0;
  while (i < strField.size() && IsBlank(strField[i])) ++i;
  if (i < strField.size() && (strField[i] == '+' || strField[i] == '-')) ++i;
  while (i < strField.size() && strField[i] >= '0' && strField[i] <= '9') ++i;
  while (i < strField.size() && IsBlank(strField[i])) ++i;
  return i == strField.size();
}

// An online record names a session: at most five fields, each a number, and
// a session id above 0. Anything else with a comma in it ("Server busy, try
// later") is no session.
bool IsSessionRecord(std::string_view strReply) {
  constexpr size_t FIELDS = 5;
  size_t nFields = 0;
  for (std::string_view strRest = strReply;; ++nFields) {
    const size_t nComma = strRest.find(',');
    if (!IsNumberField(strRest.substr(0, nComma))) return false;
    if (nComma == std::string_view::npos) break;
    strRest.remove_prefix(nComma + 1);
  }
  return nFields < FIELDS && ParseOnlineRecord(strReply).nUid > 0;
}

// One character of code page 936: a lead byte 81h-FEh and a trail byte
// 40h-FEh (not 7Fh) make two bytes, anything else is one.
size_t Cp936CharLength(std::string_view strText, size_t nPos) {
  const auto c = static_cast<unsigned char>(strText[nPos]);
  if (c < 0x81 || c == 0xFF || nPos + 1 >= strText.size()) return 1;
  const auto t = static_cast<unsigned char>(strText[nPos + 1]);
  return t >= 0x40 && t <= 0xFE && t != 0x7F ? 2 : 1;
}

}  // namespace

CLoginVerdict JudgeLoginReply(std::string_view strReply) {
  if (strReply == "user_tab_error") return {LoginOutcome::Message, "Quorvel does not start"};
  if (HasMarkerAfterStart(strReply, '|'))
    return {LoginOutcome::Message, "Your Mac Address are not correct"};
  if (strReply == "username_error") return {LoginOutcome::Message, "Username are not correct"};
  if (HasMarkerAfterStart(strReply, '@'))
    return {LoginOutcome::Message, "Password error or Login time out"};
  for (const auto& row : KEYWORD_ROWS)
    if (strReply == row.pszKeyword) return {LoginOutcome::Message, row.pszMessage};
  if (strReply == "version_error")
    return {LoginOutcome::ClientUpdate, "Client version is too low, Please update your version."};
  constexpr const char* NO_SESSION = "Failed to connect to server";
  if (strReply.find(',') != std::string_view::npos) {
    if (IsSessionRecord(strReply)) return {LoginOutcome::OnlineRecord, nullptr};
    return {LoginOutcome::Message, NO_SESSION};
  }
  // The empty reply and "0" are all digits too, but name no session.
  if (IsAllDigits(strReply) && ParseInt64(strReply) > 0) return {LoginOutcome::PlainId, nullptr};
  return {LoginOutcome::Message, NO_SESSION};
}

std::optional<int64_t> ServerClockOf(std::string_view strReply) {
  if (!HasMarkerAfterStart(strReply, '@')) return std::nullopt;
  return ParseSaturatingDecimal(strReply.substr(strReply.find('@') + 1));
}

COnlineRecord ParseOnlineRecord(std::string_view strReply) {
  COnlineRecord record;
  std::string_view strRest = strReply;
  record.nUid = ParseInt64(NextField(strRest));
  const uint64_t nAddressAndMode = static_cast<uint64_t>(ParseInt64(NextField(strRest)));
  record.dwClientIp = static_cast<uint32_t>(nAddressAndMode >> 32);
  record.nKeepAlive = static_cast<int32_t>(static_cast<uint32_t>(nAddressAndMode));
  record.nRemainFlux = ParseInt64(NextField(strRest));
  record.nRemainSeconds = static_cast<uint32_t>(ParseSaturatingDecimal(NextField(strRest)));
  record.tCheckout = static_cast<uint32_t>(ParseSaturatingDecimal(strRest));
  return record;
}

std::optional<std::string> DiscoveredHost(std::string_view strPage) {
  constexpr std::string_view SCHEME = "http://";
  const size_t nStart = strPage.find(SCHEME);
  if (nStart == std::string_view::npos) return std::nullopt;
  const std::string_view strAfter = strPage.substr(nStart + SCHEME.size());
  const size_t nSlash = strAfter.find('/');
  if (nSlash == std::string_view::npos) return std::string();
  return std::string(strAfter.substr(0, nSlash));
}

std::string NoticeText(std::string_view strNotice) {
  // One pass: each "&nbsp;" is dropped, each other '&' becomes a line break,
  // and the text stops before the first character that would not fit.
  constexpr std::string_view SPACE = "&nbsp;";
  std::string strText;
  strText.reserve(std::min(strNotice.size(), MAX_NOTICE_BYTES));
  for (size_t i = 0; i < strNotice.size();) {
    if (strNotice.substr(i, SPACE.size()) == SPACE) {
      i += SPACE.size();
      continue;
    }
    const bool bBreak = strNotice[i] == '&';
    const size_t nLen = bBreak ? 1 : Cp936CharLength(strNotice, i);
    const std::string_view strOut = bBreak ? "\r\n" : strNotice.substr(i, nLen);
    if (strText.size() + strOut.size() > MAX_NOTICE_BYTES) break;
    strText += strOut;
    i += nLen;
  }
  return strText;
}
