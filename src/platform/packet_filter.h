#pragma once

#include <cstdint>

// One classic BPF instruction, laid out as the kernel's struct sock_filter:
// a program of these runs on each packet and returns how many of its bytes
// to keep, 0 to drop it.
struct CFilterInstruction {
  uint16_t code;
  uint8_t jt;  // instructions to skip when the test holds
  uint8_t jf;  // ... when it fails
  uint32_t k;
};
