#include "messages/message_listener.h"

#include <memory>
#include <string_view>

#include "messages/server_message.h"
#include "platform/text_codec.h"

namespace {

// Decoding CP936 can triple the length (a replacement for every byte).
constexpr size_t DISPLAY_AREA_SIZE = 3 * MAX_MESSAGE_TEXT + 1;

// The working areas, reused for every datagram.
struct CListenerAreas {
  CMessageAreas message;
  char szDisplay[DISPLAY_AREA_SIZE];
  char szSender[16];  // "255.255.255.255"
};

// Dotted decimal without leading zeros; first octet in the lowest byte.
std::string_view FormatSender(uint32_t dwAddr, char (&szOut)[16]) {
  size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned nOctet = (dwAddr >> (8 * i)) & 0xFF;
    if (i > 0) szOut[n++] = '.';
    if (nOctet >= 100) szOut[n++] = static_cast<char>('0' + nOctet / 100);
    if (nOctet >= 10) szOut[n++] = static_cast<char>('0' + nOctet / 10 % 10);
    szOut[n++] = static_cast<char>('0' + nOctet % 10);
  }
  szOut[n] = '\0';
  return {szOut, n};
}

}  // namespace

int MessageThreadProc(IMessageContext& context, IUdpSockets& udp, CListenerStop& stop) {
  const std::unique_ptr<IUdpSocket> socket = udp.Open();
  if (!socket) {
    context.ShowStartupFailure("SOCKET create error");
    return -1;
  }
  if (!socket->Bind(SERVER_MESSAGE_PORT)) {
    context.ShowStartupFailure("SOCKET bind error");
    return -1;
  }
  if (!stop.Attach(*socket)) return 0;

  const auto pAreas = std::make_unique<CListenerAreas>();
  CListenerAreas& areas = *pAreas;
  for (;;) {
    areas.message.Clear();
    uint32_t dwFrom = 0;
    // One byte short of the area, so the payload always ends in a NUL.
    const int nLength = socket->ReceiveFrom(areas.message.szReceive, MAX_MESSAGE_TEXT, dwFrom);
    if (nLength < 0) {
      if (stop.IsRequested()) break;
      continue;
    }
    if (!context.IsServerAddress(FormatSender(dwFrom, areas.szSender))) continue;
    const int32_t nKind = DecodeServerMessage(areas.message, static_cast<size_t>(nLength));
    Cp936ToUtf8(areas.message.szReceive, areas.szDisplay, sizeof(areas.szDisplay));
    context.ShowMessage(nKind, areas.szDisplay);
  }
  stop.Detach();
  return 0;
}
