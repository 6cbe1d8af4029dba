// Every datagram anyone can send to the message port, as it lies in the
// receive area: the decoded text must stay inside the area with its NUL,
// hold CR and LF only as pairs and no backquote, and no other blank unless
// it is a keyword's sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "messages/server_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static CMessageAreas areas;
  areas.Clear();
  std::memcpy(areas.szReceive, pData, nSize < MAX_MESSAGE_TEXT ? nSize : MAX_MESSAGE_TEXT);
  DecodeServerMessage(areas, nSize);

  if (areas.szReceive[MAX_MESSAGE_TEXT] != '\0') std::abort();
  const size_t nLength = std::strlen(areas.szReceive);
  const bool bSentence = std::strncmp(areas.szReceive, "Your are offline.\r\n", 19) == 0;
  for (size_t i = 0; i < nLength; ++i) {
    const char ch = areas.szReceive[i];
    if (ch == '`' || (ch == ' ' && !bSentence) || ch == '\t' || ch == '\v' || ch == '\f')
      std::abort();
    if (ch == '\r' && areas.szReceive[i + 1] != '\n') std::abort();
    if (ch == '\n' && (i == 0 || areas.szReceive[i - 1] != '\r')) std::abort();
  }
  return 0;
}
