#include <unistd.h>

#include "platform/program_path.h"

std::string ProgramPath() {
  // At most 1023 bytes, as the path of the executable was always read.
  char buffer[1024];
  const ssize_t nLen = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return nLen > 0 ? std::string(buffer, static_cast<size_t>(nLen)) : std::string();
}
