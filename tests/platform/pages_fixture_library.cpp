// A library for the page release test: read-only data, pointers that the
// loader writes and the program cannot (relocated read-only data), and
// variables that the program writes; each spans whole pages of its own.

namespace {

constexpr int TABLE_SIZE = 4 * 4096;
constexpr int POINTER_COUNT = 2 * 4096 / sizeof(const char*);

constexpr auto MAKE_TABLE = [] {
  struct {
    int values[TABLE_SIZE];
  } table{};
  for (int i = 0; i < TABLE_SIZE; ++i) table.values[i] = i * 7 + 1;
  return table;
};
constexpr auto TABLE = MAKE_TABLE();

// Starts non-zero, so that it lies in the file's bytes, not after them.
int g_written[TABLE_SIZE] = {1};

}  // namespace

// Exported, so that they stay pointers in memory that the loader relocates.
extern "C" __attribute__((visibility("default"))) const char* const FIXTURE_GREETINGS[];
#define GREETING_2 "written by the loader", "written by the loader"
#define GREETING_8 GREETING_2, GREETING_2, GREETING_2, GREETING_2
#define GREETING_32 GREETING_8, GREETING_8, GREETING_8, GREETING_8
#define GREETING_128 GREETING_32, GREETING_32, GREETING_32, GREETING_32
const char* const FIXTURE_GREETINGS[] = {GREETING_128, GREETING_128, GREETING_128, GREETING_128,
                                         GREETING_128, GREETING_128, GREETING_128, GREETING_128};
static_assert(sizeof FIXTURE_GREETINGS / sizeof FIXTURE_GREETINGS[0] == POINTER_COUNT);

extern "C" {

__attribute__((visibility("default"))) const int* FixtureTable() { return TABLE.values; }
__attribute__((visibility("default"))) int FixtureTableSize() { return TABLE_SIZE; }
__attribute__((visibility("default"))) int FixturePointerCount() { return POINTER_COUNT; }
__attribute__((visibility("default"))) void FixtureWrite(int nValue) {
  for (int& nItem : g_written) nItem = nValue;
}
__attribute__((visibility("default"))) bool FixtureAllWritten(int nValue) {
  for (const int nItem : g_written)
    if (nItem != nValue) return false;
  return true;
}

}  // extern "C"
