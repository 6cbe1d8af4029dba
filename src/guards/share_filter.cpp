#include "guards/share_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Classic BPF opcodes, as the kernel and libpcap number them.
constexpr uint16_t kLd = 0x00, kLdx = 0x01, kAlu = 0x04, kJmp = 0x05, kRet = 0x06, kMisc = 0x07;
constexpr uint16_t kWord = 0x00, kHalf = 0x08, kByte = 0x10;
constexpr uint16_t kAbs = 0x20, kInd = 0x40, kLen = 0x80, kMsh = 0xa0;
constexpr uint16_t kJeq = 0x10, kJgt = 0x20, kJge = 0x30;
constexpr uint16_t kAnd = 0x50, kSub = 0x10, kTax = 0x00;
constexpr uint16_t kWithX = 0x08;  // the operand is X, not k

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1 as a loaded word
constexpr uint32_t kFirstThreeOctets = 0xFFFFFF00;

// Where a test goes: on to the next instruction, to a named place, or to a
// verdict. Jumps only go forward.
enum ELabel : uint8_t {
  kNext,
  kUdp,
  kPorts,
  kTcp,
  kTwoBytes,
  kFourBytes,
  kGet,
  kSocks5,
  kSocks4,
  kAccept,
  kDrop,
  kLabels
};

struct CStep {
  uint16_t code = 0;
  uint32_t k = 0;
  ELabel onTrue = kNext;
  ELabel onFalse = kNext;
  ELabel place = kNext;  // set: not an instruction, marks where the label is
};

constexpr CStep At(ELabel place) { return {.place = place}; }
constexpr CStep Op(uint16_t code, uint32_t k = 0) { return {.code = code, .k = k}; }
constexpr CStep If(uint16_t code, uint32_t k, ELabel onTrue, ELabel onFalse) {
  return {.code = static_cast<uint16_t>(kJmp | code), .k = k, .onTrue = onTrue, .onFalse = onFalse};
}
constexpr uint32_t Text(const char (&sz)[5]) {
  return static_cast<uint32_t>(sz[0]) << 24 | static_cast<uint32_t>(sz[1]) << 16 |
         static_cast<uint32_t>(sz[2]) << 8 | static_cast<uint32_t>(sz[3]);
}

// P is the packet from its IPv4 header on, h = 4 * (P[0] & 0x0F). Loads past
// the end end a classic program with 0, while the rules read such bytes as
// 0: every load is guarded by a length test, and where the rules could match
// on bytes that are missing, the program accepts.
constexpr CStep kSteps[] = {
    // 20 bytes or less carry nothing to judge.
    Op(kLd | kWord | kLen),
    If(kJgt, 20, kNext, kDrop),
    // Neighbours of one /24, neither of them the loopback address.
    Op(kLd | kWord | kAbs, 12),
    If(kJeq, kLoopback, kDrop, kNext),
    Op(kAlu | kAnd, kFirstThreeOctets),
    Op(kMisc | kTax),
    Op(kLd | kWord | kAbs, 16),
    If(kJeq, kLoopback, kDrop, kNext),
    Op(kAlu | kAnd, kFirstThreeOctets),
    If(kJeq | kWithX, 0, kNext, kDrop),
    Op(kLd | kByte | kAbs, 9),
    If(kJeq, 6, kTcp, kNext),
    If(kJeq, 17, kUdp, kDrop),

    // UDP from or to port 53. Ports cut off by the packet's end are left to
    // the rules (rare, and 53 cannot come of the zeros).
    At(kUdp),
    Op(kLdx | kByte | kMsh, 0),
    Op(kLd | kWord | kLen),
    Op(kAlu | kSub, 4),
    If(kJge | kWithX, 0, kPorts, kAccept),
    At(kPorts),
    Op(kLd | kHalf | kInd, 2),
    If(kJeq, 53, kAccept, kNext),
    Op(kLd | kHalf | kInd, 0),
    If(kJeq, 53, kAccept, kDrop),

    // TCP with a payload pattern at P[40]. Up to 40 bytes the payload reads as
    // zeros, which start no pattern: a bare ACK goes. With 41 bytes, 05 reads
    // as 05 00.
    At(kTcp),
    Op(kLd | kWord | kLen),
    If(kJgt, 40, kNext, kDrop),
    If(kJgt, 41, kTwoBytes, kNext),
    Op(kLd | kByte | kAbs, 40),
    If(kJeq, 0x05, kAccept, kDrop),
    // The answers 05 00, 05 02, 00 5A; the greetings 05 01 and 04 01 with
    // their third byte.
    At(kTwoBytes),
    Op(kLd | kHalf | kAbs, 40),
    If(kJeq, 0x0500, kAccept, kNext),
    If(kJeq, 0x0502, kAccept, kNext),
    If(kJeq, 0x005A, kAccept, kNext),
    If(kJeq, 0x0501, kSocks5, kNext),
    If(kJeq, 0x0401, kSocks4, kNext),
    Op(kLd | kWord | kLen),
    If(kJge, 44, kFourBytes, kDrop),
    At(kFourBytes),
    Op(kLd | kWord | kAbs, 40),
    If(kJeq, Text("HTTP"), kAccept, kNext),
    If(kJeq, Text("GET "), kGet, kDrop),
    // "GET http://" is 11 bytes; a shorter packet cannot end in its '/'.
    At(kGet),
    Op(kLd | kWord | kLen),
    If(kJge, 51, kNext, kDrop),
    Op(kLd | kWord | kAbs, 44),
    If(kJeq, Text("http"), kNext, kDrop),
    Op(kLd | kHalf | kAbs, 48),
    If(kJeq, ':' << 8 | '/', kNext, kDrop),
    Op(kLd | kByte | kAbs, 50),
    If(kJeq, '/', kAccept, kDrop),
    // A third byte past the end reads as 00.
    At(kSocks5),
    Op(kLd | kWord | kLen),
    If(kJgt, 42, kNext, kAccept),
    Op(kLd | kByte | kAbs, 42),
    If(kJeq, 0x00, kAccept, kNext),
    If(kJeq, 0x02, kAccept, kDrop),
    At(kSocks4),
    Op(kLd | kWord | kLen),
    If(kJgt, 42, kNext, kAccept),
    Op(kLd | kByte | kAbs, 42),
    If(kJeq, 0x00, kAccept, kDrop),

    At(kAccept),
    Op(kRet, SHARE_CAPTURE_SNAP),
    At(kDrop),
    Op(kRet, 0),
};

constexpr size_t CountInstructions() {
  return static_cast<size_t>(std::count_if(std::begin(kSteps), std::end(kSteps),
                                           [](const CStep& step) { return step.place == kNext; }));
}

struct CProgram {
  std::array<CFilterInstruction, CountInstructions()> instructions{};
  bool bValid = true;  // every jump forward and within reach
};

// The steps with their labels turned into the relative jumps of the program.
constexpr CProgram Assemble() {
  std::array<size_t, kLabels> places{};
  size_t nPc = 0;
  for (const CStep& step : kSteps) {
    if (step.place == kNext)
      ++nPc;
    else
      places[step.place] = nPc;
  }
  CProgram program;
  nPc = 0;
  const auto offset = [&](ELabel label) -> uint8_t {
    if (label == kNext) return 0;
    if (places[label] <= nPc || places[label] - nPc - 1 > 255) program.bValid = false;
    return static_cast<uint8_t>(places[label] - nPc - 1);
  };
  for (const CStep& step : kSteps) {
    if (step.place != kNext) continue;
    program.instructions[nPc] = {step.code, offset(step.onTrue), offset(step.onFalse), step.k};
    ++nPc;
  }
  return program;
}

constexpr CProgram kProgram = Assemble();
static_assert(kProgram.bValid, "a jump of the capture filter goes backwards or too far");

}  // namespace

std::span<const CFilterInstruction> ShareCaptureFilter() { return kProgram.instructions; }

EShareFinding ClassifyCaptured(const CClassifier& classifier, const unsigned char* pPacket,
                               int nCaptured, int nLength) {
  const int nReceived = std::min(nLength, SHARE_RECEIVE_BUFFER);
  if (nCaptured >= std::min(nReceived, SHARE_RULES_REACH))
    return ClassifyPacket(classifier, pPacket, nReceived);
  // Cut shorter than the rules read: what is missing reads as 0, never as
  // whatever follows in memory.
  unsigned char head[SHARE_RULES_REACH] = {};
  std::memcpy(head, pPacket, static_cast<size_t>(std::max(nCaptured, 0)));
  return ClassifyPacket(classifier, head, std::min(nReceived, SHARE_RULES_REACH));
}
