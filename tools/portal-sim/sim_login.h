#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The server side of the login form: decoding, the clock-keyed password
// check and the online record. Pure functions over bytes.

// '+' becomes a blank and %xx its byte; a '%' without two hex digits stays.
std::string FormDecode(std::string_view strText);

// "a=b&c=d" into its pairs, values form-decoded; a piece without '=' has an
// empty value.
std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view strText);

// "username=%s&password=%s&drop=%d&type=2&n=%d&mac=%s". The user name is sent
// raw and may hold '&' or blanks, so it is the text between "username=" and
// the last "&password=" (the encoded fields after it never contain '&').
struct CLoginForm {
  std::string m_strUser;      // bytes as sent (CP936)
  std::string m_strPassword;  // form-decoded, still scrambled
  std::string m_strMac;       // form-decoded, still scrambled
  std::string m_strDrop;
  std::string m_strType;
  std::string m_strN;
};
// False when the body has no "username=" at its start or no "&password=".
bool ParseLoginForm(std::string_view strBody, CLoginForm& form);

// The key of a minute: its decimal text.
std::string MinuteKey(uint32_t nMinute);

enum class EPasswordCheck { ACCEPTED, CLOCK_OFF, WRONG };

struct CPasswordCheck {
  EPasswordCheck m_eResult = EPasswordCheck::WRONG;
  uint32_t m_nMinute = 0;  // the minute whose key unscrambles the password
};

// Minutes within one of nServerMinute are accepted (a minute boundary may
// fall between the client's key and our clock); a match within a day either
// side means the client's clock is off.
CPasswordCheck CheckScrambledPassword(std::string_view strScrambled, std::string_view strPassword,
                                      uint32_t nServerMinute);

// "<uid>,<v>,<flux>,<seconds>,<checkout>", v = (ip << 32) | mode with the ip in
// packet order, printed unsigned.
std::string FormatOnlineRecord(int64_t nUid, uint32_t dwIp, uint32_t nMode, int64_t nFlux,
                               int64_t nSeconds, int64_t nCheckout);
