// Start-up's eight reads from a settings file near its 64 KiB limit, against
// the reference of reading the same file's bytes eight times: the ratio
// stays small when parsing is linear in the file's size.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/settings_file.h"
#include "platform/linux/settings_file_format.h"

namespace {

constexpr int ROUNDS = 20;
constexpr const char* NAMES[] = {"ip",       "uname", "mac",       "pass",
                                 "savepass", "drop",  "time_diff", "day"};

// Returns the total for all ROUNDS calls, not the mean, so the report divides by ROUNDS.
template <class F>
double Seconds(F fn) {
  const auto tStart = std::chrono::steady_clock::now();
  for (int i = 0; i < ROUNDS; ++i) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

}  // namespace

int main() {
  char szDir[] = "/tmp/quorvel-settings-bench.XXXXXX";
  // mkdtemp overwrites the X's in place, so szDir must be a writable array, and it names the real
  // directory from here on.
  if (mkdtemp(szDir) == nullptr) return 1;
  const std::string strPath = std::string(szDir) + "/login.conf";
  std::string strText;
  // Filler stops within 200 bytes of the limit; the eight lines added next take 62 bytes, so the
  // file stays under it.
  for (int i = 0; strText.size() < MAX_SETTINGS_FILE_BYTES - 200; ++i)
    strText += "n" + std::to_string(i) + "=v\n";
  // Placed last, so a front-to-back scan passes all the filler before it meets these names.
  for (const char* pszName : NAMES) strText += std::string(pszName) + "=1\n";
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the timed reads.
  std::ofstream(strPath, std::ios::binary) << strText;

  CSettingsFile file(strPath);
  size_t nFound = 0;
  const double dLoad = Seconds([&] {
    for (const char* pszName : NAMES) {
      std::string strValue;
      nFound += file.ReadSetting(pszName, strValue) ? 1 : 0;
    }
  });
  size_t nBytes = 0;
  const double dReference = Seconds([&] {
    for (size_t i = 0; i < std::size(NAMES); ++i) {
      std::ifstream in(strPath, std::ios::binary);
      nBytes += std::string(std::istreambuf_iterator<char>(in), {}).size();
    }
  });
  std::filesystem::remove_all(szDir);
  std::printf(
      "settings load, %zu-byte file: %.2f ms, reference read %.2f ms, ratio %.1f (%zu/%zu)\n",
      strText.size(), dLoad * 1000 / ROUNDS, dReference * 1000 / ROUNDS, dLoad / dReference, nFound,
      nBytes / ROUNDS);
  // Success needs every lookup to hit: 20 rounds of 8 names, 160 in all.
  return nFound == ROUNDS * std::size(NAMES) ? 0 : 1;
}
