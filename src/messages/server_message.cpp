#include "messages/server_message.h"

#include <cstring>
#include <string_view>

namespace {

struct CKeyword {
  std::string_view strKeyword;
  std::string_view strSentence;
};

// Compared in this order; the first equal keyword wins.
constexpr CKeyword KEYWORDS[] = {
    {"timeout_error", "Your are offline.\r\nTime out."},
    {"time_policy_error", "Your are offline.\r\nThis time does not allow connections."},
    {"max_flux_error", "Your are offline.\r\nYour traffic has been overrun."},
    {"max_hours_error", "Your are offline.\r\nYour time has been overrun."},
    {"remain_seconds_error", "Your are offline.\r\nYour time has been overrun."},
    {"remain_flux_error", "Your are offline.\r\nYour traffic has been overrun."},
};

// The blanks of the C scanner: space, \t, \n, \v, \f, \r.
bool IsBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// "%d&%s" over the NUL-terminated payload: the kind, and the text copied
// into szText (empty unless "&" follows the number directly).
int32_t ScanPayload(const char* p, char* szText) {
  while (IsBlank(*p)) ++p;
  const bool bNegative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!IsDigit(*p)) return KIND_WITHOUT_NUMBER;
  uint32_t nKind = 0;  // wraps: the low 32 bits of a longer number
  while (IsDigit(*p)) nKind = nKind * 10 + static_cast<uint32_t>(*p++ - '0');
  if (bNegative) nKind = 0u - nKind;
  if (*p == '&') {
    ++p;
    while (IsBlank(*p)) ++p;
    size_t n = 0;
    while (*p != '\0' && !IsBlank(*p)) szText[n++] = *p++;
    szText[n] = '\0';
  }
  return static_cast<int32_t>(nKind);
}

// The text back into the receive area with each backquote as CR LF.
size_t RewriteBackquotes(const char* szText, char* szOut) {
  size_t n = 0;
  for (const char* p = szText; *p != '\0'; ++p) {
    if (*p == '`') {
      if (n + 2 > MAX_MESSAGE_TEXT) break;
      szOut[n++] = '\r';
      szOut[n++] = '\n';
    } else {
      if (n + 1 > MAX_MESSAGE_TEXT) break;
      szOut[n++] = *p;
    }
  }
  return n;
}

}  // namespace

void CMessageAreas::Clear() {
  std::memset(szReceive, 0, sizeof(szReceive));
  std::memset(szText, 0, sizeof(szText));
}

int32_t DecodeServerMessage(CMessageAreas& areas, size_t nLength) {
  if (nLength > MAX_MESSAGE_TEXT) nLength = MAX_MESSAGE_TEXT;
  areas.szReceive[nLength] = '\0';
  areas.szText[0] = '\0';
  const int32_t nKind = ScanPayload(areas.szReceive, areas.szText);

  std::memset(areas.szReceive, 0, sizeof(areas.szReceive));
  const size_t nText = RewriteBackquotes(areas.szText, areas.szReceive);
  const std::string_view strText(areas.szReceive, nText);
  for (const CKeyword& keyword : KEYWORDS) {
    if (strText != keyword.strKeyword) continue;
    std::memcpy(areas.szReceive, keyword.strSentence.data(), keyword.strSentence.size());
    areas.szReceive[keyword.strSentence.size()] = '\0';
    break;
  }
  return nKind;
}
