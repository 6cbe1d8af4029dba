#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the portal's answer to a login. Pure functions over the reply's
// bytes, so that every reply a portal (or anyone on the path) can send is
// judged the same way in tests, fuzzing and the login thread.

enum class LoginOutcome {
  Message,       // an error the user is told about; the login ends
  ClientUpdate,  // the portal refuses this client version: tell, then update
  OnlineRecord,  // "uid,address and mode,traffic,seconds,checkout"
  PlainId,       // the reply is the session id alone
};

struct CLoginVerdict {
  LoginOutcome outcome;
  const char* pszMessage;  // the message box text; null for the two online outcomes
};

// The outcome rows in their order; the first that holds decides.
CLoginVerdict JudgeLoginReply(std::string_view strReply);

// The server's clock in seconds when the reply carries one after its first
// '@' (and that '@' is not the reply's first character).
std::optional<int64_t> ServerClockOf(std::string_view strReply);

struct COnlineRecord {
  int64_t nUid = 0;
  uint32_t dwClientIp = 0;  // first octet in the lowest byte
  int32_t nKeepAlive = 0;
  int64_t nRemainFlux = 0;
  uint32_t nRemainSeconds = 0;
  uint32_t tCheckout = 0;
};

// The five comma-separated fields of an online record. A field with no ','
// after it reads as 0 and leaves the rest whole for the fields that follow;
// the last field is everything after the fourth ','.
COnlineRecord ParseOnlineRecord(std::string_view strReply);

// The host named by a portal's intercept page: the text after the first
// "http://" up to the next '/'; nullopt when the page has no "http://".
std::optional<std::string> DiscoveredHost(std::string_view strPage);

// The longest notice shown, in bytes: the notice comes over plain HTTP, so
// anyone on the path can answer it, and a popup holds what a pushed message
// holds.
constexpr size_t MAX_NOTICE_BYTES = 2047;

// The day's notice as the portal sends it, made readable: every "&nbsp;"
// removed, then every remaining '&' turned into a line break; cut to
// MAX_NOTICE_BYTES on a character boundary of code page 936.
std::string NoticeText(std::string_view strNotice);
