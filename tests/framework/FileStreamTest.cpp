/*
 * Runs TFileStream against real files, each case in its own temporary directory. Ordinary use is
 * checked through returned counts and positions, refusals through the exception type and its
 * complete message. Opens of FIFOs, sockets and devices go through ErrorOutcomeInChild, which
 * hands back an outcome code to compare.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Errors.h"
#include "framework/FileStream.h"
#include "framework/Messages.h"
#include "tests/framework/ChildProcess.h"
#include "tests/framework/NonRegularFiles.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FileStreamTest, OpenFailureNamesTheFullPathAndTheSystemText) {
  TTemporaryDirectory directory;
  const std::string name = directory / "missing.dat";
  try {
    TFileStream stream(name, fmOpenRead | fmShareExclusive);
    FAIL() << "a missing file was opened";
  } catch (const EFOpenError& error) {
    // Spelled out instead of built with FileOpenErrorMessage, so a change of that text shows up
    // here, including the space it ends with.
    EXPECT_EQ(error.Message(), "ファイル " + name + " は開けません。 No such file or directory ");
  }
}

TEST(FileStreamTest, ReadsSeeksAndSizesAnExistingFile) {
  TTemporaryDirectory directory;
  const std::string name = directory / "data";
  WriteFileBytes(name, Bytes("0123456789"));
  TFileStream stream(name, fmOpenRead);
  EXPECT_EQ(stream.Size(), 10);
  // Three back from the end of 10 bytes is position 7, so the 8-byte read below is cut to the 3
  // bytes left and the one after it returns 0 instead of failing.
  EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soEnd), 7);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream.Write("x", 1), 0);  // opened for reading only
  EXPECT_THROW(stream.SetSize(0), EWriteError);
  EXPECT_EQ(ReadFileBytes(name), Bytes("0123456789"));
}

TEST(FileStreamTest, ReadersShareAFileThatAnotherProcessHoldsLocked) {
  TTemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, Bytes("kept"));
  TFileStream first(name, fmOpenRead | fmShareExclusive);
  // Whatever lock another reader takes on the file, of any user, keeps no reader out.
  const int other = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A flock belongs to the open file description, so this separate open() conflicts with other
  // holders just as another process would. LOCK_NB turns a conflict into a failure instead of a
  // hang; success also shows that the first stream holds no flock.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  TFileStream second(name, fmOpenRead | fmShareExclusive);
  std::vector<uint8_t> read(4);
  EXPECT_EQ(second.Read(read.data(), 4), 4);
  EXPECT_EQ(read, Bytes("kept"));
  close(other);
}

TEST(FileStreamTest, AnythingButARegularFileIsRefusedAtOnce) {
  for (const TSpecialFile kind : kSpecialFiles) {
    TTemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    MakeSpecialFile(kind, name);
    // The braces give both elements the same type, which the deduced list needs.
    for (const uint32_t mode : {uint32_t{fmOpenRead}, fmOpenRead | fmShareExclusive}) {
      const int outcome =
          ErrorOutcomeInChild<EFOpenError>(FileOpenErrorMessage(name, kNotARegularFileReason),
                                           [&] { TFileStream stream(name, mode); });
      EXPECT_EQ(outcome, eoExpectedError) << SpecialFileLabel(kind) << ", mode " << mode;
    }
  }

  TTemporaryDirectory directory;
  const std::string folder = directory / "aaa.dat";
  std::filesystem::create_directory(folder);
  // A directory is reported with the system's EISDIR text, not with kNotARegularFileReason.
  EXPECT_EQ(ErrorOutcomeInChild<EFOpenError>(FileOpenErrorMessage(folder, EISDIR),
                                             [&] { TFileStream stream(folder, fmOpenRead); }),
            eoExpectedError);
}

}  // namespace
