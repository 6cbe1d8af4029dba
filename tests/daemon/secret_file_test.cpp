/*
 * Runs ReadSecretFile on real files in a temporary directory and checks which it takes and what it
 * reads from them. Type, owner and mode decide between Read and Exposed, and a path that does not
 * exist gives Missing. Passing false as the second argument lifts the demand on the mode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/linux/secret_file_linux.h"
#include "settings/temp_dir.h"

namespace {

using SecretFileTest = ::testing::Test;

// The mode is set by chmod because the umask could trim one given at creation. The unnamed stream
// closes at the end of its statement, so the text is on file before the chmod. A failed ASSERT
// leaves only this helper, not the calling test.
void WriteFile(const std::string& strPath, const std::string& strText, mode_t mode) {
  std::ofstream(strPath, std::ios::binary) << strText;
  ASSERT_EQ(chmod(strPath.c_str(), mode), 0);
}

TEST(SecretFileTest, OnlyAFileThatNobodyElseMayReadOrWriteIsTaken) {
  CTempDir dir;
  struct CCase {
    const char* pszName;
    mode_t mode;
    ESecretFile result;
  };
  // The owner's bits make no difference here, while a single read or write bit for the group or
  // others is enough to refuse: 0640 & 0066 leaves 0040.
  const CCase CASES[] = {
      {"owner-read", 0400, ESecretFile::Read},      {"owner-rw", 0600, ESecretFile::Read},
      {"owner-rwx", 0700, ESecretFile::Read},       {"group-read", 0640, ESecretFile::Exposed},
      {"group-write", 0620, ESecretFile::Exposed},  {"others-read", 0604, ESecretFile::Exposed},
      {"others-write", 0602, ESecretFile::Exposed},
  };
  for (const CCase& c : CASES) {
    WriteFile(dir.Join(c.pszName), "secret\n", c.mode);
    std::string strSecret, strError;
    EXPECT_EQ(ReadSecretFile(dir.Join(c.pszName), true, strSecret, strError), c.result)
        << c.pszName;
    // A refused file must not hand out its text along with the error.
    EXPECT_EQ(strSecret, c.result == ESecretFile::Read ? "secret" : "") << c.pszName;
  }
  // The credential of a service is the manager's to protect.
  std::string strSecret, strError;
  EXPECT_EQ(ReadSecretFile(dir.Join("others-read"), false, strSecret, strError), ESecretFile::Read);
}

TEST(SecretFileTest, WhatIsNoPlainFileOfTheUserIsRefused) {
  CTempDir dir;
  WriteFile(dir.Join("real"), "secret", 0600);
  // The target alone would be taken, with mode 0600 and the right owner, so the refusal is due to
  // the link.
  ASSERT_EQ(symlink(dir.Join("real").c_str(), dir.Join("link").c_str()), 0);
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Join("folder").c_str(), 0700), 0);
  for (const char* pszName : {"link", "fifo", "folder"}) {
    std::string strSecret, strError;
    EXPECT_EQ(ReadSecretFile(dir.Join(pszName), true, strSecret, strError), ESecretFile::Exposed)
        << pszName;
  }
  std::string strSecret, strError;
  EXPECT_EQ(ReadSecretFile(dir.Join("missing"), true, strSecret, strError), ESecretFile::Missing);
  // Root owns the file, the test does not (as root it skips this case).
  if (geteuid() != 0) {
    EXPECT_EQ(ReadSecretFile("/etc/hostname", true, strSecret, strError), ESecretFile::Exposed);
  }
}

TEST(SecretFileTest, TheFirstLineIsTheSecret) {
  CTempDir dir;
  // Spaces inside the line are kept, and its ending goes whether it is a line feed alone or
  // follows a carriage return. An empty first line still counts as Read, so that result does not
  // promise a secret that is not empty.
  const std::pair<const char*, const char*> CASES[] = {
      {"pw", "pw"},   {"pw\n", "pw"}, {"pw\r\n", "pw"},   {"p w\nsecond\n", "p w"},
      {"\npw\n", ""}, {"", ""},       {"密码\n", "密码"},
  };
  for (const auto& [pszText, pszSecret] : CASES) {
    WriteFile(dir.Join("pw"), pszText, 0600);
    std::string strSecret, strError;
    ASSERT_EQ(ReadSecretFile(dir.Join("pw"), true, strSecret, strError), ESecretFile::Read);
    EXPECT_EQ(strSecret, pszSecret) << pszText;
  }
}

}  // namespace
