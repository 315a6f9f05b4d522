#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Errors.h"
#include "framework/ReplacingFileStream.h"
#include "tests/framework/FileSizeLimit.h"
#include "tests/framework/TemporaryDirectory.h"

namespace {

using Names = std::vector<std::string>;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ReplacingFileStreamTest, ReplacesTheFileOnlyOnCommit) {
  TemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, Bytes("old"));
  {
    TReplacingFileStream stream(name);
    stream.WriteAll("new contents", 12);
    EXPECT_EQ(stream.Position(), 12);
    EXPECT_EQ(ReadFileBytes(name), Bytes("old"));
    EXPECT_EQ(std::filesystem::path(stream.TemporaryName()).parent_path(), directory.Path());
    EXPECT_EQ(ReadFileBytes(stream.TemporaryName()), Bytes("new contents"));
    stream.Commit();
  }
  EXPECT_EQ(ReadFileBytes(name), Bytes("new contents"));
  EXPECT_EQ(directory.Entries(), Names{"aaa.dat"});
}

TEST(ReplacingFileStreamTest, AnUncommittedStreamLeavesNoTrace) {
  TemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  { TReplacingFileStream(name).WriteAll("lost", 4); }
  EXPECT_TRUE(directory.Entries().empty());

  WriteFileBytes(name, Bytes("old"));
  { TReplacingFileStream(name).WriteAll("lost", 4); }
  EXPECT_EQ(ReadFileBytes(name), Bytes("old"));
  EXPECT_EQ(directory.Entries(), Names{"aaa.dat"});
}

TEST(ReplacingFileStreamTest, TheNewFileHasTheModeOfAFreshFileUnderTheUmask) {
  const struct {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    TemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    WriteFileBytes(name, Bytes("old"));
    chmod(name.c_str(), 0400);  // the old file's mode is not carried over
    const mode_t previous = umask(c.mask);
    {
      TReplacingFileStream stream(name);
      stream.Commit();
    }
    umask(previous);
    struct stat status {};
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode) << std::oct << c.mask;
  }
}

TEST(ReplacingFileStreamTest, ReplacesALinkRatherThanItsTarget) {
  TemporaryDirectory directory;
  const std::string target = directory / "target";
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(target, Bytes("target"));
  std::filesystem::create_symlink(target, name);
  {
    TReplacingFileStream stream(name);
    stream.WriteAll("new", 3);
    stream.Commit();
  }
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(ReadFileBytes(name), Bytes("new"));
  EXPECT_EQ(ReadFileBytes(target), Bytes("target"));
}

TEST(ReplacingFileStreamTest, ACreationFailureNamesTheFileNotTheTemporary) {
  TemporaryDirectory directory;
  WriteFileBytes(directory / "plain", Bytes("x"));
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {directory / "plain/aaa.dat", "Not a directory"},
      {directory / "absent/aaa.dat", "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      TReplacingFileStream stream(c.name);
      ADD_FAILURE() << c.name << " was created";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), "ファイル \"" + c.name + "\" を作成できません。" + c.reason);
    }
  }
  EXPECT_EQ(directory.Entries(), Names{"plain"});
}

TEST(ReplacingFileStreamTest, AFileThatCannotBeReplacedKeepsItsPlaceAndTheTemporaryGoes) {
  TemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  std::filesystem::create_directory(name);
  WriteFileBytes(directory / "aaa.dat/inside", Bytes("kept"));
  TReplacingFileStream stream(name);
  stream.WriteAll("new", 3);
  try {
    stream.Commit();
    FAIL() << "a directory was replaced by a file";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(), FileCreateErrorMessage(name, EISDIR));
  }
  EXPECT_EQ(directory.Entries(), Names{"aaa.dat"});
  EXPECT_EQ(ReadFileBytes(directory / "aaa.dat/inside"), Bytes("kept"));
}

TEST(ReplacingFileStreamTest, AWriteFailingPartWayKeepsTheOldFile) {
  enum class Use { WriteAll, WriteThenCommit };
  for (const Use use : {Use::WriteAll, Use::WriteThenCommit}) {
    TemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    const std::vector<uint8_t> old = Bytes("the old data file");
    WriteFileBytes(name, old);
    const std::string expected = FileWriteErrorMessage(name, EFBIG);
    const std::string bytes(64, 'n');

    // Exit codes: 0 the expected error, 1 no error, 2 another message.
    const int outcome = RunWithFileSizeLimit(10, [&] {
      TReplacingFileStream stream(name);
      try {
        if (use == Use::WriteAll) {
          stream.WriteAll(bytes.data(), static_cast<int64_t>(bytes.size()));
        } else {
          if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) != 10) return 3;
          stream.Commit();
        }
      } catch (const EWriteError& error) {
        return error.Message() == expected ? 0 : 2;
      }
      return 1;
    });
    EXPECT_EQ(outcome, 0) << static_cast<int>(use);
    EXPECT_EQ(ReadFileBytes(name), old);
    EXPECT_EQ(directory.Entries(), Names{"aaa.dat"});
  }
}

}  // namespace
