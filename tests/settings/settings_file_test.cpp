/*
 * Checks CSettingsFile against real files in temporary folders, except for the last test, which
 * only compares computed paths. Data goes one of two ways: PutFile() lays down raw text and Read()
 * shows what is taken from it, or WriteSetting() and WriteSettings() store values and FileText(),
 * Mode() and DirEntries() show what reached the disk. The parameterised suite goes both ways on
 * damaged files. Raw text is put in place before the CSettingsFile is built, because the
 * constructor already tidies the folder. The umask and the environment belong to the whole
 * process, so the tests that change them put them back.
 */
#include "platform/linux/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/settings_file_format.h"
#include "settings/temp_dir.h"

namespace {

using SettingsFileTest = ::testing::Test;

// Read() starts from this value, so a failed read that still wrote to its target shows up.
const std::string UNTOUCHED = "untouched";
// The literal is split after \x7f because the E of ELF would otherwise count as another hex digit.
// It holds zero bytes, so its length must come from sizeof less the terminator, not from strlen().
// "uname=x" shares its line with the binary bytes and is lost with them.
constexpr char BINARY_JUNK[] =
    "ip=1.2.3.4\n\x7f"
    "ELF\0\0\x01\x02uname=x\n";

std::string FileText(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is closed on return, so the whole text is on disk before a CSettingsFile looks at it.
void PutFile(const std::string& strPath, const std::string& strText) {
  std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
  out << strText;
}

// Turns the bool and output parameter into one value: nullopt for a failed read, which keeps "not
// there" apart from a stored empty string.
std::optional<std::string> Read(CSettingsFile& file, const std::string& strName) {
  std::string strValue = UNTOUCHED;
  if (!file.ReadSetting(strName, strValue)) {
    EXPECT_EQ(strValue, UNTOUCHED) << "a failed read changed its target";
    return std::nullopt;
  }
  return strValue;
}

// The order is whatever the file system gives. Callers expect a single name or sort first.
std::vector<std::string> DirEntries(const std::string& strDir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(strDir))
    names.push_back(entry.path().filename().string());
  return names;
}

// Keeps the permission bits and drops the file type, so a plain file with 0600 gives 0600. If
// stat() fails the test fails and the result is 0, as st starts zeroed.
unsigned Mode(const std::string& strPath) {
  struct stat st {};
  EXPECT_EQ(stat(strPath.c_str(), &st), 0) << strPath;
  return st.st_mode & 07777;
}

// Neither the constructor nor a failed read may create a folder; only a write does, as the next
// test shows.
TEST(SettingsFileTest, FirstRunReadsNothingAndCreatesNothing) {
  CTempDir dir;
  CSettingsFile file(dir.Join("config/quorvel/login.conf"));
  for (const char* pszName : {"ip", "uname", "pass", "time_diff"})
    EXPECT_EQ(Read(file, pszName), std::nullopt) << pszName;
  EXPECT_FALSE(std::filesystem::exists(dir.Join("config")));
}

TEST(SettingsFileTest, FirstWriteCreatesPrivateFolderAndFile) {
  CTempDir dir;
  const mode_t oldMask = umask(0);  // the modes must not depend on the caller's mask
  CSettingsFile file(dir.Join("config/quorvel/login.conf"));
  // EXPECT and not ASSERT: an early return here would leave the process with a umask of 0.
  EXPECT_TRUE(file.WriteSetting("ip", "10.1.2.3"));
  umask(oldMask);
  EXPECT_EQ(Mode(dir.Join("config/quorvel")), 0700u);
  // The parent was missing too, so it is created just as private as the settings' own folder.
  EXPECT_EQ(Mode(dir.Join("config")), 0700u);
  EXPECT_EQ(Mode(file.Path()), 0600u);
  EXPECT_EQ(FileText(file.Path()), "# Quorvel login settings\nip=10.1.2.3\n");
}

TEST(SettingsFileTest, ReplacingAReadableFileMakesItPrivate) {
  CTempDir dir;
  const std::string strPath = dir.Join("login.conf");
  PutFile(strPath, "uname=alice\n");
  // chmod() sets the exact mode, whatever the umask made of it when the file was created.
  ASSERT_EQ(chmod(strPath.c_str(), 0644), 0);
  CSettingsFile file(strPath);
  EXPECT_TRUE(file.WriteSetting("ip", "h"));
  EXPECT_EQ(Mode(strPath), 0600u);
  EXPECT_EQ(Read(file, "uname"), "alice");
}

// Each value holds something the line format could trip over: a line break, a trailing backslash,
// a second equals sign, a leading # or outer spaces. They are stored as v0, v1 and so on, and read
// through a second object on the same path.
TEST(SettingsFileTest, ValuesComeBackByteForByte) {
  const std::vector<std::string> values = {
      "",
      "10.0.0.1",
      "back\\slash\\",
      "line\nbreak\r\nend\n",
      "a=b=c",
      "#not a comment",
      "  spaces kept  ",
      "\xc7\xe5\xb3\xfd \xd5\xca\xba\xc5",  // code-page bytes, not UTF-8
      "\\n is not a line break",
  };
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_TRUE(file.WriteSetting("v" + std::to_string(i), values[i]));
  CSettingsFile reopened(dir.Join("login.conf"));
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(Read(reopened, "v" + std::to_string(i)), values[i]) << i;
}

TEST(SettingsFileTest, OddNamesComeBack) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  // The empty string is a name like the others here and must find its own value.
  for (const std::string strName : {"#day", "a=b", "", "back\\", "two\nlines"}) {
    ASSERT_TRUE(file.WriteSetting(strName, "value of " + strName));
    EXPECT_EQ(Read(file, strName), "value of " + strName) << strName;
  }
  // Were the = in the name "a=b" stored bare, its line would start with a=b= and read back as a
  // setting named "a".
  EXPECT_EQ(Read(file, "a"), std::nullopt);
}

// A write under another spelling updates the existing line in place: Time_Diff stays as first
// written and only 5 turns into 6.
TEST(SettingsFileTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  ASSERT_TRUE(file.WriteSetting("Time_Diff", "5"));
  EXPECT_EQ(Read(file, "time_diff"), "5");
  EXPECT_EQ(Read(file, "TIME_DIFF"), "5");
  ASSERT_TRUE(file.WriteSetting("TIME_diff", "6"));
  EXPECT_EQ(Read(file, "time_diff"), "6");
  EXPECT_EQ(FileText(file.Path()), "# Quorvel login settings\nTime_Diff=6\n");
}

// Pins both sides of the limit: 98 characters come back, 99 do not, although that write still
// reports success. The old 98-character value must not show through either.
TEST(SettingsFileTest, OnlyValuesThatFitTheReadBufferAreRead) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  const std::string str98(98, '9');
  const std::string str99(99, '9');
  ASSERT_TRUE(file.WriteSetting("ip", str98));
  EXPECT_EQ(Read(file, "ip"), str98);
  // Stored, as the registry stores it, but never read back.
  EXPECT_TRUE(file.WriteSetting("ip", str99));
  EXPECT_EQ(Read(file, "ip"), std::nullopt);
}

TEST(SettingsFileTest, ValuesEndAtAZeroByte) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  // The length of 10 (3 + 1 + 6) is needed: built from the bare literal, the string would already
  // end at "bob" and the test would prove nothing.
  ASSERT_TRUE(file.WriteSetting("uname", std::string("bob\0hidden", 10)));
  EXPECT_EQ(Read(file, "uname"), "bob");
}

// One damaged file and what must survive of it. nullopt means the setting cannot be read, and then
// the next write must drop its line as well.
struct CDamagedCase {
  const char* pszWhat;
  std::string strText;
  std::optional<std::string> strIp;
  std::optional<std::string> strUname;
};

class SettingsFileDamagedTest : public ::testing::TestWithParam<CDamagedCase> {};

// The expected file is built from the same two optionals as the reads, so a setting is kept
// exactly when it was readable. ip is put before uname, so each case text must have them in that
// order.
TEST_P(SettingsFileDamagedTest, ReadsWhatCanBeReadAndTheNextWriteLeavesACleanFile) {
  const CDamagedCase& c = GetParam();
  CTempDir dir;
  const std::string strPath = dir.Join("login.conf");
  PutFile(strPath, c.strText);
  CSettingsFile file(strPath);
  EXPECT_EQ(Read(file, "ip"), c.strIp);
  EXPECT_EQ(Read(file, "uname"), c.strUname);

  // In the case over the size limit, day=4 lies behind the oversized line and is gone; day=9 is
  // then added as a new line.
  ASSERT_TRUE(file.WriteSetting("day", "9"));
  std::string strClean = "# Quorvel login settings\n";
  if (c.strIp) strClean += "ip=" + *c.strIp + "\n";
  if (c.strUname) strClean += "uname=" + *c.strUname + "\n";
  EXPECT_EQ(FileText(strPath), strClean + "day=9\n");
}

// As long as a whole file may be, so with any text in front of it the limit falls inside its line.
const std::string BIG(MAX_SETTINGS_FILE_BYTES, 'x');

// Damage costs only the line it is in. A carriage return is accepted before the line break, but
// inside a value it spoils the line. Of several lines with one name the first counts: uname=a wins
// over UNAME=b. A value cut off by the size limit is dropped, not shortened.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileDamagedTest,
    ::testing::Values(
        CDamagedCase{"binary", std::string(BINARY_JUNK, sizeof BINARY_JUNK - 1), "1.2.3.4",
                     std::nullopt},
        CDamagedCase{"binary line between", std::string("ip=1\n\x01\x02\0\xff\nuname=x\n", 18), "1",
                     "x"},
        CDamagedCase{"unknown escape", "ip=1.2.3.4\nuname=a\\qb\n", "1.2.3.4", std::nullopt},
        CDamagedCase{"escape cut off", "ip=1.2.3.4\nuname=ab\\", "1.2.3.4", std::nullopt},
        CDamagedCase{"junk line", "what is this\nip=1.2.3.4\nuname=a\n", "1.2.3.4", "a"},
        CDamagedCase{"crlf", "ip=1.2.3.4\r\nuname=a\r\n", "1.2.3.4", "a"},
        CDamagedCase{"stray carriage return", "ip=1.2\r3\nuname=a\n", std::nullopt, "a"},
        CDamagedCase{"name again in another case", "ip=1.2.3.4\nuname=a\nUNAME=b\nIp=9\n",
                     "1.2.3.4", "a"},
        CDamagedCase{"over the size limit", "ip=1.2.3.4\nuname=a\njunk=" + BIG + "\nday=4\n",
                     "1.2.3.4", "a"},
        CDamagedCase{"cut inside a line", "ip=1.2.3.4\nuname=" + BIG, "1.2.3.4", std::nullopt}),
    [](const ::testing::TestParamInfo<CDamagedCase>& info) {
      // GoogleTest refuses spaces in these names, so "junk line" becomes "junk_line". The names
      // must also stay unique within the suite.
      std::string strName = info.param.pszWhat;
      for (char& ch : strName)
        if (ch == ' ') ch = '_';
      return strName;
    });

TEST(SettingsFileTest, ANearlyFullFileStillTakesAWrite) {
  CTempDir dir;
  const std::string strPath = dir.Join("login.conf");
  std::string strText = "ip=1.2.3.4\n";
  // Stops within 16 bytes of the limit and never passes it: the last line adds at most 14 bytes,
  // 10 digits and 4 other characters.
  for (int i = 0; strText.size() < MAX_SETTINGS_FILE_BYTES - 16; ++i)
    strText += "n" + std::to_string(i) + "=v\n";
  PutFile(strPath, strText);
  CSettingsFile file(strPath);
  EXPECT_EQ(Read(file, "ip"), "1.2.3.4");
  // These three lines need 97 + 102 + 7 = 206 bytes, far more than is free, so older entries have
  // to go. Both long values stay under the 98 characters that can be read back.
  const std::vector<CSettingValue> group = {
      {"uname", std::string(90, 'u')}, {"pass", std::string(96, 'p')}, {"day", "22"}};
  ASSERT_TRUE(file.WriteSettings(group));
  for (const CSettingValue& value : group) EXPECT_EQ(Read(file, value.strName), value.strValue);
  EXPECT_EQ(Read(file, "ip"), "1.2.3.4");  // only the end made room
  EXPECT_LE(FileText(strPath).size(), MAX_SETTINGS_FILE_BYTES);
}

TEST(SettingsFileTest, AGroupIsWrittenInOneReplacement) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  // UNAME and Uname are one setting: the first gives the spelling and the place in the file, the
  // last gives the value.
  ASSERT_TRUE(file.WriteSettings({{"ip", "h"}, {"UNAME", "a"}, {"pass", "p"}, {"Uname", "b"}}));
  EXPECT_EQ(FileText(file.Path()), "# Quorvel login settings\nip=h\nUNAME=b\npass=p\n");
}

TEST(SettingsFileTest, StartingRemovesWhatAnInterruptedWriteLeft) {
  CTempDir dir;
  const std::string strPath = dir.Join("login.conf");
  PutFile(strPath, "uname=alice\n");
  // Leftovers are known by their suffix: tmp, or exactly six letters and digits.
  for (const char* pszLeft : {"login.conf.tmp", "login.conf.a1B2c3", "login.conf.ZZZZZZ"})
    PutFile(dir.Join(pszLeft), "pass=secret\n");
  // Not ours to remove: other names, and a folder.
  for (const char* pszKept : {"login.conf.a1B2c", "other.conf.a1B2c3", "login.conf.a1_2c3"})
    PutFile(dir.Join(pszKept), "x");
  // The suffix dir123 fits the six-character pattern, so this entry is kept only because it is a
  // folder.
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("login.conf.dir123")));
  // The constructor does the cleaning, without any read or write being asked for.
  CSettingsFile file(strPath);
  std::vector<std::string> names = DirEntries(dir.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"login.conf", "login.conf.a1B2c", "login.conf.a1_2c3",
                                             "login.conf.dir123", "other.conf.a1B2c3"}));
  EXPECT_EQ(Read(file, "uname"), "alice");
}

TEST(SettingsFileTest, AnExistingOpenFolderOfOursIsTightened) {
  CTempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string strFolder = dir.Join("quorvel");
  ASSERT_EQ(mkdir(strFolder.c_str(), 0755), 0);
  // mkdir() is subject to the umask; this makes sure the folder really starts out open.
  ASSERT_EQ(chmod(strFolder.c_str(), 0755), 0);
  CSettingsFile file(strFolder + "/login.conf");
  EXPECT_TRUE(file.WriteSetting("ip", "h"));
  EXPECT_EQ(Mode(strFolder), 0700u);
  EXPECT_EQ(Mode(dir.Path()), 0755u);  // only the settings' own folder is ours to change
}

TEST(SettingsFileTest, CommentsAndBlankLinesAreIgnored) {
  CTempDir dir;
  const std::string strPath = dir.Join("login.conf");
  // The last line has no line break and must still be read, unlike a line cut off by the size
  // limit.
  PutFile(strPath, "# edited by hand\n\nip=1.2.3.4\n\n# end\nuname=dave");
  CSettingsFile file(strPath);
  EXPECT_EQ(Read(file, "ip"), "1.2.3.4");
  EXPECT_EQ(Read(file, "uname"), "dave");
}

TEST(SettingsFileTest, AFolderInPlaceOfTheFileReadsAsMissingAndRefusesWrites) {
  CTempDir dir;
  const std::string strPath = dir.Join("login.conf");
  ASSERT_TRUE(std::filesystem::create_directory(strPath));
  CSettingsFile file(strPath);
  EXPECT_EQ(Read(file, "ip"), std::nullopt);
  EXPECT_FALSE(file.WriteSetting("ip", "1.2.3.4"));
  // A refused write must not leave its temporary file behind either.
  EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"login.conf"});
}

// Opening a FIFO for reading normally waits for a writer, and there is none, so a regression here
// hangs instead of failing. Unlike a folder, the FIFO gives way to the write.
TEST(SettingsFileTest, AFifoInPlaceOfTheFileDoesNotBlock) {
  CTempDir dir;
  const std::string strPath = dir.Join("login.conf");
  ASSERT_EQ(mkfifo(strPath.c_str(), 0600), 0);
  CSettingsFile file(strPath);
  EXPECT_EQ(Read(file, "ip"), std::nullopt);
  EXPECT_TRUE(file.WriteSetting("ip", "1.2.3.4"));
  EXPECT_EQ(Read(file, "ip"), "1.2.3.4");
}

TEST(SettingsFileTest, WritesLeaveNoTemporaryFiles) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(file.WriteSetting("n" + std::to_string(i), "v"));
  EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"login.conf"});
}

TEST(SettingsFileTest, AFailedWriteKeepsThePreviousContent) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  ASSERT_TRUE(file.WriteSetting("ip", "1.2.3.4"));
  const std::string strBefore = FileText(file.Path());
  // The value alone takes up the whole limit, so with its name it cannot fit even if every other
  // entry went.
  EXPECT_FALSE(file.WriteSetting("uname", std::string(MAX_SETTINGS_FILE_BYTES, 'x')));
  EXPECT_EQ(FileText(file.Path()), strBefore);
  EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"login.conf"});
}

// All threads share one object and write 6 * 15 = 90 different names. Each write has to keep what
// the others stored, so an unguarded read, change and replace would lose some.
TEST(SettingsFileTest, ConcurrentWritersLoseNothing) {
  CTempDir dir;
  CSettingsFile file(dir.Join("login.conf"));
  constexpr int THREADS = 6;
  constexpr int WRITES = 15;
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t) {
    writers.emplace_back([&file, t] {
      // Results are not checked in the threads; a failed write shows up below as a missing value.
      for (int i = 0; i < WRITES; ++i)
        file.WriteSetting("t" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i));
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int t = 0; t < THREADS; ++t)
    for (int i = 0; i < WRITES; ++i)
      EXPECT_EQ(Read(file, "t" + std::to_string(t) + "_" + std::to_string(i)), std::to_string(i));
}

// Sets an environment variable for the life of the object, or removes it when the value is null,
// and restores the former state at the end. The environment is shared by all threads, so use it
// only while no other thread reads it.
class CEnvOverride {
 public:
  CEnvOverride(const char* pszName, const char* pszValue) : m_pszName(pszName) {
    // Copied, because the setenv() that follows may invalidate what getenv() returned.
    if (const char* pszOld = std::getenv(pszName)) m_strOld = pszOld;
    if (pszValue != nullptr)
      setenv(pszName, pszValue, 1);
    else
      unsetenv(pszName);
  }
  ~CEnvOverride() {
    if (m_strOld)
      setenv(m_pszName, m_strOld->c_str(), 1);
    else
      unsetenv(m_pszName);
  }
  // A copy would restore the variable a second time, possibly over a newer value.
  CEnvOverride(const CEnvOverride&) = delete;
  CEnvOverride& operator=(const CEnvOverride&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* m_pszName;
  // nullopt means the variable was not set at all, which is not the same as set but empty.
  std::optional<std::string> m_strOld;
};

// XDG_CONFIG_HOME counts only as an absolute path. Unset, empty or relative, it gives way to
// .config under HOME.
TEST(SettingsFileTest, DefaultPathFollowsTheUsersConfigFolder) {
  struct CCase {
    const char* pszConfigHome;
    const char* pszExpected;
  };
  const CEnvOverride home("HOME", "/home/erin");
  for (const CCase& c : {CCase{"/cfg", "/cfg/quorvel/login.conf"},
                         CCase{nullptr, "/home/erin/.config/quorvel/login.conf"},
                         CCase{"", "/home/erin/.config/quorvel/login.conf"},
                         CCase{"relative/cfg", "/home/erin/.config/quorvel/login.conf"}}) {
    const CEnvOverride config("XDG_CONFIG_HOME", c.pszConfigHome);
    EXPECT_EQ(CSettingsFile::DefaultPath(), c.pszExpected)
        << (c.pszConfigHome ? c.pszConfigHome : "(unset)");
  }
}

}  // namespace
