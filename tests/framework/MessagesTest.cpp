/*
 * Pins down the texts shown to users when a file operation fails, and the two steps behind them:
 * cleaning up the system's error text and making the file name absolute. Expected texts are
 * written out in full, so a change of spacing, quoting or punctuation fails here.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

TEST(SystemErrorTextTest, IsTheSystemTextOfTheErrorNumber) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
}

TEST(SystemErrorTextTest, TrimsTrailingSpacesControlCharactersAndPeriods) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"Disk full.", "Disk full"},
      {"Disk full. \r\n", "Disk full"},
      {"Disk full...\t\x7f", "Disk full"},
      {"v1.2 failed", "v1.2 failed"},  // only the end is trimmed
      {"  leading kept", "  leading kept"},
      {"...", ""},
      {"", ""},
      {"ディスクがいっぱいです。", "ディスクがいっぱいです。"},  // only ASCII periods
  };
  // The Japanese full stop is several UTF-8 bytes above 0x7f, which are negative where char is
  // signed; a plain "below space" test would cut into it.
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSystemErrorText(c.text), c.trimmed) << c.text;
  }
}

TEST(ExpandFileNameTest, MakesNamesAbsoluteWithoutResolvingLinks) {
  TTemporaryDirectory directory;
  std::filesystem::create_directory(directory.Path() / "real");
  std::filesystem::create_directory_symlink(directory.Path() / "real", directory.Path() / "link");
  const TCurrentDirectoryChange change(directory.Path());
  // Read back after the change, not taken from directory.Path(), because the system reports the
  // working directory with links resolved.
  const std::string root = std::filesystem::current_path().string();

  const struct {
    std::string name;
    std::string expanded;
  } cases[] = {
      {"aaa.dat", root + "/aaa.dat"},
      {"./x/../aaa.dat", root + "/aaa.dat"},
      {"link/aaa.dat", root + "/link/aaa.dat"},
      {"link/../aaa.dat", root + "/aaa.dat"},  // lexical, as the link is not followed
      {"/var//tmp/./a", "/var/tmp/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandFileName(c.name), c.expanded) << c.name;
  }
}

TEST(FileErrorMessageTest, PutsTheFullPathAndTheSystemTextInTheFixedTexts) {
  // The open text has no quotes and ends with a space, unlike the other three.
  EXPECT_EQ(FileOpenErrorMessage("/no/such/aaa.dat", ENOENT),
            "ファイル /no/such/aaa.dat は開けません。 No such file or directory ");
  EXPECT_EQ(FileCreateErrorMessage("/no/such/aaa.dat", ENOTDIR),
            "ファイル \"/no/such/aaa.dat\" を作成できません。Not a directory");
  EXPECT_EQ(FileWriteErrorMessage("/d/aaa.dat", EFBIG),
            "ファイル \"/d/aaa.dat\" に書き込めません。File too large");
  // The reason is given here as ready text instead of an error number.
  EXPECT_EQ(FileReadErrorMessage("/d/aaa.dat", "理由"),
            "ファイル \"/d/aaa.dat\" を読み込めません。理由");

  TTemporaryDirectory directory;
  const TCurrentDirectoryChange change(directory.Path());
  // A relative name is completed from the working directory before it enters the message.
  EXPECT_EQ(FileOpenErrorMessage("aaa.dat", EACCES),
            "ファイル " + std::filesystem::current_path().string() +
                "/aaa.dat は開けません。 Permission denied ");
}

}  // namespace
