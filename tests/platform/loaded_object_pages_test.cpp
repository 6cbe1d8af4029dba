/*
 * Checks that releasing read-only pages unmaps those of a library loaded after a snapshot and
 * spares those of one loaded before it. Each test reads the fixture's whole table to bring its
 * pages in, releases, then asks the kernel about a page in the table's middle. The snapshot has to
 * precede the later load, and the presence check has to precede any new read of the table, which
 * would fault the page back in.
 */
#include "platform/linux/loaded_object_pages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Whether the page that holds p is mapped into this process now
// (/proc/self/pagemap, bit 63), without reading it.
bool IsPagePresent(const void* p) {
  const int nFd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (nFd < 0) return false;
  const auto nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uint64_t nEntry = 0;
  // The file holds one 8-byte entry per virtual page: with 4096-byte pages, address 0x5000 is page
  // 5, whose entry starts at byte 40.
  const off_t nOffset = static_cast<off_t>(reinterpret_cast<uintptr_t>(p) / nPage * sizeof nEntry);
  const bool bRead = pread(nFd, &nEntry, sizeof nEntry, nOffset) == sizeof nEntry;
  close(nFd);
  return bRead && (nEntry >> 63) != 0;
}

// One of the two builds of the fixture library, loaded for one test.
class CFixture {
 public:
  explicit CFixture(const char* pszName)
      : m_pLibrary(dlopen((std::string(QUORVEL_FIXTURE_DIR "/") + pszName).c_str(),
                          RTLD_NOW | RTLD_LOCAL)) {}
  ~CFixture() {
    if (m_pLibrary) dlclose(m_pLibrary);
  }
  // A copy would close the same handle twice.
  CFixture(const CFixture&) = delete;
  CFixture& operator=(const CFixture&) = delete;

  bool IsLoaded() const { return m_pLibrary != nullptr; }
  template <typename FnType>
  FnType* Entry(const char* pszName) const {
    // FnType may be a function or a data type; the name must exist, since a null from dlsym is
    // passed on unchecked.
    return reinterpret_cast<FnType*>(dlsym(m_pLibrary, pszName));
  }
  const int* Table() const { return Entry<const int*()>("FixtureTable")(); }
  // Every value of the table read, so each of its pages is mapped.
  long long SumTable() const {
    const int* pTable = Table();
    long long nSum = 0;
    for (int i = 0; i < Entry<int()>("FixtureTableSize")(); ++i) nSum += pTable[i];
    return nSum;
  }

 private:
  void* m_pLibrary;
};

// For a size of 3 this gives 1 + 8 + 15 = 24.
long long ExpectedSum(int nSize) {
  long long nSum = 0;
  for (int i = 0; i < nSize; ++i) nSum += i * 7 + 1;
  return nSum;
}

TEST(LoadedObjectPagesTest, ALaterLibraryLosesItsReadOnlyPagesAndKeepsWorking) {
  const CLoadedObjects earlier = ListLoadedObjects();
  const CFixture later("libpages-fixture-later.so");
  ASSERT_TRUE(later.IsLoaded()) << dlerror();
  // Written before the release, so the last check can tell whether changed data survived it.
  later.Entry<void(int)>("FixtureWrite")(4711);
  const int nSize = later.Entry<int()>("FixtureTableSize")();
  const int* pMiddle = later.Table() + nSize / 2;
  ASSERT_EQ(later.SumTable(), ExpectedSum(nSize));
  ASSERT_TRUE(IsPagePresent(pMiddle));

  ReleaseReadOnlyPages(earlier);

  EXPECT_FALSE(IsPagePresent(pMiddle));
  // Read back from the file: the same bytes, and what the loader and the
  // program wrote is kept.
  EXPECT_EQ(later.SumTable(), ExpectedSum(nSize));
  const char* const* ppGreetings = later.Entry<const char* const>("FIXTURE_GREETINGS");
  for (int i = 0; i < later.Entry<int()>("FixturePointerCount")(); ++i)
    ASSERT_STREQ(ppGreetings[i], "written by the loader") << "pointer " << i;
  EXPECT_TRUE(later.Entry<bool(int)>("FixtureAllWritten")(4711));
}

TEST(LoadedObjectPagesTest, ALibraryLoadedEarlierKeepsItsPages) {
  const CFixture before("libpages-fixture-earlier.so");
  ASSERT_TRUE(before.IsLoaded()) << dlerror();
  const CLoadedObjects earlier = ListLoadedObjects();
  const CFixture later("libpages-fixture-later.so");
  ASSERT_TRUE(later.IsLoaded()) << dlerror();
  const int nSize = before.Entry<int()>("FixtureTableSize")();
  ASSERT_EQ(before.SumTable(), ExpectedSum(nSize));
  ASSERT_EQ(later.SumTable(), ExpectedSum(nSize));

  ReleaseReadOnlyPages(earlier);

  // A true answer here also shows that the page map can be read, which gives the false one below
  // its meaning.
  EXPECT_TRUE(IsPagePresent(before.Table() + nSize / 2));
  EXPECT_FALSE(IsPagePresent(later.Table() + nSize / 2));
}

}  // namespace
