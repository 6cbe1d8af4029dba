#pragma once

#include <cstddef>
#include <cstdint>

// A pushed server message, "%d&%s": the kind, "&", the text up to its first
// blank. Decoding works on bytes, in two areas that the listener owns for
// its whole life, and allocates nothing.
constexpr size_t MESSAGE_AREA_SIZE = 2048;
constexpr size_t MAX_MESSAGE_TEXT = MESSAGE_AREA_SIZE - 1;  // the NUL always fits

// The kind of a payload that does not begin with a number: a plain notice,
// the kind the client's own notices carry. It neither takes the client
// offline (0) nor starts the popup timer (1).
constexpr int32_t KIND_WITHOUT_NUMBER = 2;

struct CMessageAreas {
  char szReceive[MESSAGE_AREA_SIZE];
  char szText[MESSAGE_AREA_SIZE];

  void Clear();
};

// Decodes the nLength payload bytes at the start of areas.szReceive: the
// payload ends at its first NUL or after MAX_MESSAGE_TEXT bytes; the text
// has every backquote turned into CR LF, is cut to MAX_MESSAGE_TEXT bytes
// (a CR LF pair that does not fit whole is dropped whole) and replaced by
// the sentence of its keyword. Afterwards areas.szReceive holds the text,
// NUL-terminated; returns the kind. A kind beyond 32 bits keeps its low 32.
int32_t DecodeServerMessage(CMessageAreas& areas, size_t nLength);
