#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The control socket's protocol between quorvelctl and quorveld: one request
// line, one answer, then the daemon closes the connection. Both sides parse
// what the other sends as untrusted.
//
//   request:  "status\n" | "login\n" | "logout\n"
//   answer:   "ok\n" | "refused REASON\n", then for status one "name=value\n"
//             line a field; in a value "\\" stands for a backslash, "\n"
//             and "\r" for those characters.
enum class EControlCommand { Status, Login, Logout };

inline constexpr size_t MAX_CONTROL_REQUEST = 64;
inline constexpr size_t MAX_CONTROL_ANSWER = 16384;
inline constexpr size_t MAX_CONTROL_FIELDS = 32;
inline constexpr size_t MAX_CONTROL_NAME = 32;

struct CControlAnswer {
  bool bTaken = false;
  std::string strReason;  // why it was refused
  std::vector<std::pair<std::string, std::string>> fields;

  // The field's value; nullptr when there is none.
  const std::string* Field(std::string_view strName) const;
};

std::string FormatControlRequest(EControlCommand command);
// The request up to and without its newline; nullopt for anything else.
std::optional<EControlCommand> ParseControlRequest(std::string_view strLine);

// Field names are lower-case letters and '_'; a reason is one line.
std::string FormatControlAnswer(const CControlAnswer& answer);
// The whole answer as read until the daemon closed; nullopt when it breaks
// any rule above (too long, no final newline, a bad escape, a name twice).
std::optional<CControlAnswer> ParseControlAnswer(std::string_view strAnswer);
