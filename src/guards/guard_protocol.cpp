/*
 * Builds and parses the text lines of the pipe, with writers and readers sharing the same word
 * constants so that the two cannot drift apart. The parsers start from a message with a default
 * kind, compare the text with whole words and prefixes, and return nullopt at the first thing that
 * does not fit. Nothing is kept between calls, and the lines must arrive already cut from the
 * stream.
 */
#include "guards/guard_protocol.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view READY = "ready";
// The trailing blank is part of the prefix: "capturing" alone matches no message, and what follows
// the prefix is the name itself.
constexpr std::string_view CAPTURING = "capturing ";
constexpr std::string_view WAITING = "waiting";
constexpr std::string_view UNPINNED = "unpinned";
constexpr std::string_view UNPIN = "unpin";
constexpr std::string_view FAILED = "failed";
constexpr std::string_view FINDING = "finding ";
constexpr std::string_view PINNED = "pinned ";
constexpr std::string_view ADDRESSES = "addresses";
constexpr std::string_view PIN = "pin";

struct CFindingName {
  EShareFinding finding;
  std::string_view strName;
};
// Serves both directions: a finding without a row here formats to an empty line and is not
// recognised when read.
constexpr CFindingName FINDING_NAMES[] = {
    {EShareFinding::ToolNameQuery, "tool-name"},
    {EShareFinding::DnsRelay, "dns-relay"},
    {EShareFinding::HttpProxy, "http-proxy"},
    {EShareFinding::SocksProxy, "socks-proxy"},
};

// Bytes from 0x80 up fail whether char is signed (they are negative, below 0x20) or unsigned
// (above 0x7e).
bool IsPrintable(char c) { return c >= 0x20 && c < 0x7f; }
bool IsNameCharacter(char c) { return c > 0x20 && c < 0x7f; }

// Exactly eight lower-case hex digits.
std::optional<uint32_t> ParseHex8(std::string_view strText) {
  if (strText.size() != 8) return std::nullopt;
  uint32_t dwValue = 0;
  for (char c : strText) {
    int nDigit = 0;
    if (c >= '0' && c <= '9')
      nDigit = c - '0';
    else if (c >= 'a' && c <= 'f')
      nDigit = c - 'a' + 10;
    else
      return std::nullopt;
    // Makes room for one digit: in "0000001f" the 1 becomes 16, and 16 | 15 gives 31. Eight digits
    // fill the 32 bits exactly, so none is shifted out.
    dwValue = dwValue << 4 | static_cast<uint32_t>(nDigit);
  }
  return dwValue;
}

}  // namespace

std::string FormatReady() { return std::string(READY); }

std::string FormatCapturing(std::string_view strInterface) {
  std::string strLine(CAPTURING);
  for (char c : strInterface.substr(0, MAX_INTERFACE_NAME)) strLine += IsNameCharacter(c) ? c : '?';
  return strLine;
}

std::string FormatWaiting() { return std::string(WAITING); }

std::string FormatFailed(std::string_view strReason) {
  std::string strLine(FAILED);
  if (strReason.empty()) return strLine;
  // The line is now 7 characters long, which leaves 193 of MAX_GUARD_LINE for the reason.
  strLine += ' ';
  // Room for the word and its blank, so the whole line stays readable.
  for (char c : strReason.substr(0, MAX_GUARD_LINE - strLine.size()))
    strLine += IsPrintable(c) ? c : '?';
  return strLine;
}

std::string FormatFinding(EShareFinding finding) {
  for (const CFindingName& name : FINDING_NAMES)
    if (name.finding == finding) return std::string(FINDING) + std::string(name.strName);
  return {};
}

std::string FormatPinned(int nResult) { return std::string(PINNED) + std::to_string(nResult); }

std::string FormatAddresses(const CLocalAddressList& list) {
  std::string strLine(ADDRESSES);
  // Free slots are written too, as 00000000, because the reader expects every slot. The line is
  // then 9 + 20 × 9 = 189 characters long, within MAX_GUARD_LINE.
  for (const std::atomic<uint32_t>& slot : list) {
    // A blank, eight digits and the terminating zero fill these ten bytes.
    char szHex[10];
    std::snprintf(szHex, sizeof szHex, " %08x", slot.load());
    strLine += szHex;
  }
  return strLine;
}

std::string FormatPin() { return std::string(PIN); }

std::string FormatUnpinned() { return std::string(UNPINNED); }

std::string FormatUnpin() { return std::string(UNPIN); }

std::optional<CHelperMessage> ParseHelperMessage(std::string_view strLine) {
  CHelperMessage message;
  // The kind starts as Ready, so this message needs nothing set.
  if (strLine == READY) return message;
  if (strLine == WAITING) {
    message.kind = CHelperMessage::EKind::Waiting;
    return message;
  }
  if (strLine == UNPINNED) {
    message.kind = CHelperMessage::EKind::Unpinned;
    return message;
  }
  // On a line shorter than the prefix, substr(0, n) returns what there is and the comparison
  // fails, so the substr that skips the prefix is never reached with a position out of range.
  if (strLine.substr(0, CAPTURING.size()) == CAPTURING) {
    const std::string_view strName = strLine.substr(CAPTURING.size());
    // A name that is too long is refused here, while FormatCapturing cuts it before sending.
    if (strName.empty() || strName.size() > MAX_INTERFACE_NAME) return std::nullopt;
    for (char c : strName)
      if (!IsNameCharacter(c)) return std::nullopt;
    message.kind = CHelperMessage::EKind::Capturing;
    message.strInterface = strName;
    return message;
  }
  if (strLine.substr(0, FAILED.size()) == FAILED) {
    const std::string_view strRest = strLine.substr(FAILED.size());
    // The word must end the line or be followed by a blank: "failedx" is no message, while "failed
    // " is one with an empty reason.
    if (!strRest.empty() && strRest[0] != ' ') return std::nullopt;
    message.kind = CHelperMessage::EKind::Failed;
    if (!strRest.empty()) message.strReason = strRest.substr(1);
    for (char c : message.strReason)
      if (!IsPrintable(c)) return std::nullopt;
    return message;
  }
  if (strLine.substr(0, FINDING.size()) == FINDING) {
    const std::string_view strName = strLine.substr(FINDING.size());
    for (const CFindingName& name : FINDING_NAMES)
      if (name.strName == strName) {
        message.kind = CHelperMessage::EKind::Finding;
        message.finding = name.finding;
        return message;
      }
    return std::nullopt;
  }
  if (strLine.substr(0, PINNED.size()) == PINNED) {
    const std::string_view strNumber = strLine.substr(PINNED.size());
    int nResult = 0;
    // from_chars accepts a minus but no plus and no leading blank, and it stops at the first
    // character that is no digit. "0x" is therefore refused by the check of pEnd, and an empty
    // text by the error.
    const auto [pEnd, error] =
        std::from_chars(strNumber.data(), strNumber.data() + strNumber.size(), nResult);
    if (error != std::errc() || pEnd != strNumber.data() + strNumber.size()) return std::nullopt;
    // One spelling per result: "-0" or "00" are not the helper's.
    if (nResult < -3 || nResult > 0 || FormatPinned(nResult) != strLine) return std::nullopt;
    message.kind = CHelperMessage::EKind::Pinned;
    message.nPinResult = nResult;
    return message;
  }
  return std::nullopt;
}

std::optional<CClientCommand> ParseClientCommand(std::string_view strLine) {
  CClientCommand command;
  if (strLine == PIN) return command;
  if (strLine == UNPIN) {
    command.kind = CClientCommand::EKind::Unpin;
    return command;
  }
  // This prefix has no trailing blank, since each slot brings its own.
  if (strLine.substr(0, ADDRESSES.size()) != ADDRESSES) return std::nullopt;
  std::string_view strRest = strLine.substr(ADDRESSES.size());
  command.kind = CClientCommand::EKind::Addresses;
  for (uint32_t& dwSlot : command.addresses) {
    // A slot takes nine characters, the blank and eight digits; testing the size first keeps the
    // index and both cuts in range.
    if (strRest.size() < 9 || strRest[0] != ' ') return std::nullopt;
    const std::optional<uint32_t> value = ParseHex8(strRest.substr(1, 8));
    if (!value) return std::nullopt;
    dwSlot = *value;
    strRest.remove_prefix(9);
  }
  // The slots must use up the line, so a twenty-first value makes the whole command invalid.
  if (!strRest.empty()) return std::nullopt;
  return command;
}
