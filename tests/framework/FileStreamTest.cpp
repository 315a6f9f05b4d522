#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Errors.h"
#include "framework/FileStream.h"
#include "tests/framework/ChildProcess.h"
#include "tests/framework/SpecialFiles.h"
#include "tests/framework/TemporaryDirectory.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class UmaskChange {
 public:
  explicit UmaskChange(mode_t mask) : FPrevious(umask(mask)) {}
  ~UmaskChange() { umask(FPrevious); }

 private:
  mode_t FPrevious;
};

TEST(FileStreamTest, OpenFailureNamesTheFullPathAndTheSystemText) {
  TemporaryDirectory directory;
  const std::string name = directory / "missing.dat";
  try {
    TFileStream stream(name, fmOpenRead | fmShareExclusive);
    FAIL() << "a missing file was opened";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), "ファイル " + name + " は開けません。 No such file or directory ");
  }
}

TEST(FileStreamTest, CreateFailureNamesTheFullPathAndTheSystemText) {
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
      TFileStream stream(c.name, fmCreate);
      ADD_FAILURE() << c.name << " was created";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), "ファイル \"" + c.name + "\" を作成できません。" + c.reason);
    }
  }
}

TEST(FileStreamTest, CreateTruncatesAndAppliesTheUmask) {
  TemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, Bytes("old contents"));
  chmod(name.c_str(), 0600);
  {
    const UmaskChange mask(027);
    TFileStream stream(name, fmCreate);
    EXPECT_EQ(stream.Size(), 0);
    stream.WriteBuffer("new", 3);
    stream.SetPosition(0);
    char buffer[3];
    stream.ReadBuffer(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "new");
  }
  EXPECT_EQ(ReadFileBytes(name), Bytes("new"));
  // An existing file keeps its mode; a new one gets 0666 under the umask.
  struct stat status {};
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  const std::string fresh = directory / "fresh.dat";
  {
    const UmaskChange mask(027);
    TFileStream stream(fresh, fmCreate);
  }
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(FileStreamTest, ReadsSeeksAndSizesAnExistingFile) {
  TemporaryDirectory directory;
  const std::string name = directory / "data";
  WriteFileBytes(name, Bytes("0123456789"));
  TFileStream stream(name, fmOpenRead);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soEnd), 7);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream.Write("x", 1), 0);  // opened for reading only
  EXPECT_EQ(ReadFileBytes(name), Bytes("0123456789"));
}

TEST(FileStreamTest, ExclusiveOpenRefusesASecondOpenerAndDoesNotTruncateForIt) {
  TemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, Bytes("kept"));
  {
    TFileStream holder(name, fmOpenRead | fmShareExclusive);
    try {
      TFileStream second(name, fmOpenRead | fmShareExclusive);
      ADD_FAILURE() << "a second exclusive open succeeded";
    } catch (const EFOpenError& error) {
      EXPECT_EQ(error.Message(), FileOpenErrorMessage(name, EWOULDBLOCK));
    }
    EXPECT_THROW(TFileStream(name, fmCreate | fmShareExclusive), EFCreateError);
    EXPECT_EQ(ReadFileBytes(name), Bytes("kept"));
    TFileStream sharing(name, fmOpenRead);  // an opener that asks for no lock is let in
  }
  TFileStream again(name, fmOpenRead | fmShareExclusive);
}

TEST(FileStreamTest, AnythingButARegularFileIsRefusedAtOnce) {
  const struct {
    uint32_t mode;
    bool create;
  } modes[] = {{fmOpenRead | fmShareExclusive, false},
               {fmOpenWrite, false},
               {fmOpenReadWrite, false},
               {fmCreate, true}};
  for (const TSpecialFile kind : kSpecialFiles) {
    TemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    MakeSpecialFile(kind, name);
    for (const auto& m : modes) {
      const auto open = [&] { TFileStream stream(name, m.mode); };
      const int outcome = m.create ? ErrorOutcomeInChild<EFCreateError>(
                                         FileCreateErrorMessage(name, kNotARegularFileReason), open)
                                   : ErrorOutcomeInChild<EFOpenError>(
                                         FileOpenErrorMessage(name, kNotARegularFileReason), open);
      EXPECT_EQ(outcome, eoExpectedError) << SpecialFileLabel(kind) << ", mode " << m.mode;
    }
  }

  TemporaryDirectory directory;
  const std::string folder = directory / "aaa.dat";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(ErrorOutcomeInChild<EFOpenError>(FileOpenErrorMessage(folder, EISDIR),
                                             [&] { TFileStream stream(folder, fmOpenRead); }),
            eoExpectedError);
}

}  // namespace
