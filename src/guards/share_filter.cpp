#include "guards/share_filter.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Classic BPF opcodes, as the kernel and libpcap number them.
constexpr uint16_t LD = 0x00, LDX = 0x01, ALU = 0x04, JMP = 0x05, RET = 0x06, MISC = 0x07;
constexpr uint16_t WORD = 0x00, HALF = 0x08, BYTE = 0x10;
constexpr uint16_t ABS = 0x20, IND = 0x40, LEN = 0x80, MSH = 0xa0;
constexpr uint16_t JEQ = 0x10, JGT = 0x20, JGE = 0x30, JSET = 0x40;
constexpr uint16_t ADD = 0x00, AND = 0x50, SUB = 0x10, TAX = 0x00, TXA = 0x80;
constexpr uint16_t WITH_X = 0x08;  // the operand is X, not k
constexpr uint16_t RET_A = 0x10;   // return A, not k

constexpr uint32_t LOOPBACK = 0x7F000001;  // 127.0.0.1 as a loaded word
constexpr uint32_t FIRST_THREE_OCTETS = 0xFFFFFF00;

// Where a test goes: on to the next instruction, to a named place, or to a
// verdict. Jumps only go forward.
enum ELabel : uint8_t {
  NEXT,
  UDP,
  PORTS,
  QUERY,
  HEADERS,
  KEEP_A,
  TCP,
  TWO_BYTES,
  FOUR_BYTES,
  GET,
  SOCKS5,
  SOCKS4,
  ACCEPT,
  DROP,
  LABELS
};

// The operands that come from the sharing tool's name pattern.
enum EPatch : uint8_t {
  FIXED,
  NAME_MASK,    // the bytes of the first four that the pattern has
  NAME_PREFIX,  // the pattern's first four bytes, as a loaded word
  PATCHES
};

struct CStep {
  uint16_t code = 0;
  uint32_t k = 0;
  ELabel onTrue = NEXT;
  ELabel onFalse = NEXT;
  ELabel place = NEXT;  // set: not an instruction, marks where the label is
  EPatch patch = FIXED;
};

constexpr CStep At(ELabel place) { return {.place = place}; }
constexpr CStep Op(uint16_t code, uint32_t k = 0) { return {.code = code, .k = k}; }
constexpr CStep If(uint16_t code, uint32_t k, ELabel onTrue, ELabel onFalse) {
  return {.code = static_cast<uint16_t>(JMP | code), .k = k, .onTrue = onTrue, .onFalse = onFalse};
}
constexpr CStep Patched(CStep step, EPatch patch) {
  step.patch = patch;
  return step;
}
constexpr uint32_t Text(const char (&sz)[5]) {
  return static_cast<uint32_t>(sz[0]) << 24 | static_cast<uint32_t>(sz[1]) << 16 |
         static_cast<uint32_t>(sz[2]) << 8 | static_cast<uint32_t>(sz[3]);
}

// P is the packet from its IPv4 header on, h = 4 * (P[0] & 0x0F). A load
// past the end stops a classic program with 0 (drop), while the rules read
// such bytes as 0: every load is guarded by a length test, and where the
// rules could match on bytes that are missing, the program accepts.
constexpr CStep STEPS[] = {
    // 20 bytes or less carry nothing to judge.
    Op(LD | WORD | LEN),
    If(JGT, 20, NEXT, DROP),
    // A fragment other than the first is judged by its IPv4 header alone.
    Op(LD | HALF | ABS, 6),
    If(JSET, 0x1FFF, DROP, NEXT),
    // Neighbours of one /24, neither of them the loopback address.
    Op(LD | WORD | ABS, 12),
    If(JEQ, LOOPBACK, DROP, NEXT),
    Op(ALU | AND, FIRST_THREE_OCTETS),
    Op(MISC | TAX),
    Op(LD | WORD | ABS, 16),
    If(JEQ, LOOPBACK, DROP, NEXT),
    Op(ALU | AND, FIRST_THREE_OCTETS),
    If(JEQ | WITH_X, 0, NEXT, DROP),
    Op(LD | BYTE | ABS, 9),
    If(JEQ, 6, TCP, NEXT),
    If(JEQ, 17, UDP, DROP),

    // UDP from or to port 53 at h. A packet that ends within its ports is
    // rare: the rules judge it.
    At(UDP),
    Op(LDX | BYTE | MSH, 0),
    Op(LD | WORD | LEN),
    Op(ALU | SUB, 4),
    If(JGE | WITH_X, 0, PORTS, ACCEPT),
    At(PORTS),
    Op(LD | HALF | IND, 2),
    If(JEQ, 53, QUERY, NEXT),
    Op(LD | HALF | IND, 0),
    If(JEQ, 53, HEADERS, DROP),
    // A query keeps its name only when that starts as the tool's name does
    // (in the pattern's first four bytes, or all of a shorter one): any
    // other cannot match it. One too short to tell keeps all it has.
    At(QUERY),
    Op(LD | WORD | LEN),
    If(JGE, 45, NEXT, ACCEPT),
    Op(LD | WORD | ABS, 41),
    Patched(Op(ALU | AND), NAME_MASK),
    Patched(If(JEQ, 0, ACCEPT, HEADERS), NAME_PREFIX),
    // The rest of UDP is judged by its addresses and ports: h + 4 bytes, and
    // never fewer than the 20 that hold the addresses.
    At(HEADERS),
    Op(MISC | TXA),
    Op(ALU | ADD, 4),
    If(JGE, 20, KEEP_A, NEXT),
    Op(RET, 20),
    At(KEEP_A),
    Op(RET | RET_A),

    // TCP with a payload pattern at P[40]. Up to 40 bytes the payload reads as
    // zeros, which start no pattern: a bare ACK goes. With 41 bytes, 05 reads
    // as 05 00.
    At(TCP),
    Op(LD | WORD | LEN),
    If(JGT, 40, NEXT, DROP),
    If(JGT, 41, TWO_BYTES, NEXT),
    Op(LD | BYTE | ABS, 40),
    If(JEQ, 0x05, ACCEPT, DROP),
    // The answers 05 00, 05 02, 00 5A; the greetings 05 01 and 04 01 with
    // their third byte.
    At(TWO_BYTES),
    Op(LD | HALF | ABS, 40),
    If(JEQ, 0x0500, ACCEPT, NEXT),
    If(JEQ, 0x0502, ACCEPT, NEXT),
    If(JEQ, 0x005A, ACCEPT, NEXT),
    If(JEQ, 0x0501, SOCKS5, NEXT),
    If(JEQ, 0x0401, SOCKS4, NEXT),
    Op(LD | WORD | LEN),
    If(JGE, 44, FOUR_BYTES, DROP),
    At(FOUR_BYTES),
    Op(LD | WORD | ABS, 40),
    If(JEQ, Text("HTTP"), ACCEPT, NEXT),
    If(JEQ, Text("GET "), GET, DROP),
    // "GET http://" is 11 bytes; a shorter packet cannot end in its '/'.
    At(GET),
    Op(LD | WORD | LEN),
    If(JGE, 51, NEXT, DROP),
    Op(LD | WORD | ABS, 44),
    If(JEQ, Text("http"), NEXT, DROP),
    Op(LD | HALF | ABS, 48),
    If(JEQ, ':' << 8 | '/', NEXT, DROP),
    Op(LD | BYTE | ABS, 50),
    If(JEQ, '/', ACCEPT, DROP),
    // A third byte past the end reads as 00.
    At(SOCKS5),
    Op(LD | WORD | LEN),
    If(JGT, 42, NEXT, ACCEPT),
    Op(LD | BYTE | ABS, 42),
    If(JEQ, 0x00, ACCEPT, NEXT),
    If(JEQ, 0x02, ACCEPT, DROP),
    At(SOCKS4),
    Op(LD | WORD | LEN),
    If(JGT, 42, NEXT, ACCEPT),
    Op(LD | BYTE | ABS, 42),
    If(JEQ, 0x00, ACCEPT, DROP),

    At(ACCEPT),
    Op(RET, SHARE_CAPTURE_SNAP),
    At(DROP),
    Op(RET, 0),
};

constexpr size_t CountInstructions() {
  return static_cast<size_t>(std::count_if(std::begin(STEPS), std::end(STEPS),
                                           [](const CStep& step) { return step.place == NEXT; }));
}

struct CProgram {
  std::array<CFilterInstruction, CountInstructions()> instructions{};
  std::array<size_t, PATCHES> patchAt{};
  bool bValid = true;  // every jump forward and within reach
};

// The steps with their labels turned into the relative jumps of the program.
constexpr CProgram Assemble() {
  std::array<size_t, LABELS> places{};
  size_t nPc = 0;
  for (const CStep& step : STEPS) {
    if (step.place == NEXT)
      ++nPc;
    else
      places[step.place] = nPc;
  }
  CProgram program;
  nPc = 0;
  const auto offset = [&](ELabel label) -> uint8_t {
    if (label == NEXT) return 0;
    if (places[label] <= nPc || places[label] - nPc - 1 > 255) program.bValid = false;
    return static_cast<uint8_t>(places[label] - nPc - 1);
  };
  for (const CStep& step : STEPS) {
    if (step.place != NEXT) continue;
    program.instructions[nPc] = {step.code, offset(step.onTrue), offset(step.onFalse), step.k};
    if (step.patch != FIXED) program.patchAt[step.patch] = nPc;
    ++nPc;
  }
  return program;
}

constexpr CProgram PROGRAM = Assemble();
static_assert(PROGRAM.bValid, "a jump of the capture filter goes backwards or too far");

}  // namespace

std::vector<CFilterInstruction> ShareCaptureFilter(std::string_view strNamePattern) {
  std::vector<CFilterInstruction> program(PROGRAM.instructions.begin(), PROGRAM.instructions.end());
  uint32_t dwMask = 0;
  uint32_t dwPrefix = 0;
  for (size_t i = 0; i < 4 && i < strNamePattern.size(); ++i) {
    dwMask |= 0xFFu << (24 - 8 * i);
    dwPrefix |= static_cast<uint32_t>(static_cast<unsigned char>(strNamePattern[i]))
                << (24 - 8 * i);
  }
  program[PROGRAM.patchAt[NAME_MASK]].k = dwMask;
  program[PROGRAM.patchAt[NAME_PREFIX]].k = dwPrefix;
  return program;
}
