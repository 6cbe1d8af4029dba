#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "guards/local_addresses.h"
#include "guards/packet_classifier.h"

// The lines that the client and the capture helper exchange over the
// helper's pipe: ASCII, one message per line, never a packet's contents.
// Either side parses what the other wrote as untrusted.
//
// Helper to client:
//   ready                  the helper can capture (privileges, packet socket)
//   capturing <interface>  its capture runs on that interface (now)
//   waiting                no default route: nothing captured until one comes
//   failed [reason]        capture could not start; the helper ends
//   finding <kind>         tool-name, dns-relay, http-proxy or socks-proxy
//   pinned <result>        the gateway pin's result: 0, -1, -2 or -3
//   unpinned               the permanent entry it made is gone again
// Client to helper:
//   addresses <20 × 8 hex> the local address list, slot by slot
//   pin                    pin the gateway's ARP entry once
//   unpin                  remove the pin: the session has ended

// The longest line either side writes or reads, without its newline.
inline constexpr size_t MAX_GUARD_LINE = 200;

// An interface name as the kernel allows it is at most 15 bytes; on the
// line it is printable ASCII without blanks.
inline constexpr size_t MAX_INTERFACE_NAME = 15;

struct CHelperMessage {
  enum class EKind { Ready, Capturing, Waiting, Failed, Finding, Pinned, Unpinned };
  EKind kind = EKind::Ready;
  EShareFinding finding = EShareFinding::None;  // Finding
  int nPinResult = 0;                           // Pinned
  std::string strReason;                        // Failed: printable ASCII, may be empty
  std::string strInterface;                     // Capturing
};

struct CClientCommand {
  enum class EKind { Addresses, Pin, Unpin };
  EKind kind = EKind::Pin;
  std::array<uint32_t, LOCAL_ADDRESS_SLOTS> addresses{};  // Addresses
};

std::string FormatReady();
// Bytes of the name outside printable ASCII, and blanks, become '?'; a name
// longer than MAX_INTERFACE_NAME is cut.
std::string FormatCapturing(std::string_view strInterface);
std::string FormatWaiting();
// Characters outside printable ASCII in strReason become '?'.
std::string FormatFailed(std::string_view strReason);
std::string FormatFinding(EShareFinding finding);
std::string FormatPinned(int nResult);
std::string FormatAddresses(const CLocalAddressList& list);
std::string FormatPin();
std::string FormatUnpinned();
std::string FormatUnpin();

// A line without its newline; nullopt for anything that is not exactly one
// of the messages above.
std::optional<CHelperMessage> ParseHelperMessage(std::string_view strLine);
std::optional<CClientCommand> ParseClientCommand(std::string_view strLine);

// Cuts a byte stream into lines of at most MAX_GUARD_LINE bytes. A longer
// line is dropped whole, up to and including its newline, so a flood can
// neither grow the buffer nor shift what follows.
class CGuardLineSplitter {
 public:
  template <typename F>
  void Feed(const char* pData, size_t nSize, F&& fnLine) {
    for (size_t i = 0; i < nSize; ++i) {
      const char c = pData[i];
      if (c == '\n') {
        if (!m_bOverlong) fnLine(std::string_view(m_buffer.data(), m_nUsed));
        m_nUsed = 0;
        m_bOverlong = false;
      } else if (m_nUsed < m_buffer.size()) {
        m_buffer[m_nUsed++] = c;
      } else {
        m_bOverlong = true;
      }
    }
  }

 private:
  std::array<char, MAX_GUARD_LINE> m_buffer{};
  size_t m_nUsed = 0;
  bool m_bOverlong = false;
};
