// Commands that fail after they began to fill the window, each run in a child process:
// afterwards the window is empty and no picture is held, so a save that follows does
// nothing and the data file keeps what the user saved before.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/Limits.h"
#include "system/Sanitizers.h"
#include "tests/hostile/ChildCost.h"
#include "tests/hostile/WindowSession.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

const std::string kSaveDoesNothing = "no picture, note 0";

std::vector<uint8_t> SmallBmp() {
  TBmpFixture bmp;
  bmp.Width = 2;
  bmp.Height = 2;
  bmp.Pixels = PackRows(2, 2, 24, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF});
  return WriteBmp(bmp);
}

// Clicks the buttons in turn and joins what the window shows after each.
std::string ClickInTurn(TWindowSession& session, std::initializer_list<int> buttons) {
  std::string shown;
  for (const int button : buttons) shown += (shown.empty() ? "" : " | ") + session.Click(button);
  return shown;
}

// A data file holding a picture, as a save of the window writes it.
std::vector<uint8_t> SavedDataFile(const TTemporaryDirectory& folder) {
  WriteFileBytes(folder / "bug.bmp", SmallBmp());
  const TChildCost saved = RunMeasuredInChild([] {},
                                              [&] {
                                                TWindowSession session(folder.Path());
                                                return ClickInTurn(session, {1, 2});
                                              });
  EXPECT_EQ(saved.Outcome, "picture 2x2, note 5 | picture 2x2, note 0");
  return ReadFileBytes(folder / "aaa.dat");
}

// The saved file with its note replaced by repeats of unit.
std::vector<uint8_t> WithNote(const std::vector<uint8_t>& saved, char16_t unit, int64_t units) {
  const uint32_t oldText = LittleEndian32At(saved, 0);
  std::vector<uint8_t> bytes;
  AppendLittleEndian(bytes, static_cast<uint32_t>(2 + 2 * units));
  bytes.insert(bytes.end(), {0xFF, 0xFE});
  for (int64_t i = 0; i < units; ++i) AppendLittleEndian(bytes, unit, 2);
  bytes.insert(bytes.end(), saved.begin() + 4 + oldText, saved.end());
  return bytes;
}

TEST(FailedCommandTest, ALoadWhoseNoteTheBoxRefusesLeavesNothingToSave) {
  const struct {
    const char* Name;
    char16_t Unit;
    int64_t Units;
  } cases[] = {
      {"one unit too many", u'a', kMemoCapacity + 1},
      // each bare CR is a line break, read back as the two units of CR LF; only the last,
      // which ends the note, is not counted
      {"bare CRs that double", u'\r', kMemoCapacity / 2 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTemporaryDirectory folder;
    const std::vector<uint8_t> tooLong = WithNote(SavedDataFile(folder), c.Unit, c.Units);
    WriteFileBytes(folder / "aaa.dat", tooLong);
    // A picture is held before the load, as after a new image.
    const TChildCost clicks = RunMeasuredInChild([] {},
                                                 [&] {
                                                   TWindowSession session(folder.Path());
                                                   return ClickInTurn(session, {1, 3, 2});
                                                 });
    EXPECT_EQ(
        clicks.Outcome,
        "picture 2x2, note 5 | error: テキストがメモの容量を超えています. | " + kSaveDoesNothing);
    EXPECT_EQ(ReadFileBytes(folder / "aaa.dat"), tooLong);
  }
}

// The process's address space now, from the kernel's own count.
rlim_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      rlim_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

TEST(FailedCommandTest, ANewPictureBeyondTheMemoryLeftSaysSoAndSavesNothing) {
  if (kAddressSanitizer || kThreadSanitizer) {
    GTEST_SKIP() << "the sanitizers reserve address space far beyond any limit set here";
  }
  TTemporaryDirectory folder;
  const std::vector<uint8_t> saved = SavedDataFile(folder);
  // 8000 x 8000 claimed and no pixel stored: the bitmap reads within the limit below (its
  // 256 MB are mapped, never touched), and a picture of the same size does not fit beside it.
  TBmpFixture bmp;
  bmp.Width = 8000;
  bmp.Height = 8000;
  WriteFileBytes(folder / "bug.bmp", WriteBmp(bmp));
  std::unique_ptr<TWindowSession> session;
  const TChildCost clicks = RunMeasuredInChild(
      [&] {
        session = std::make_unique<TWindowSession>(folder.Path());
        const rlim_t limit = AddressSpaceBytes() + (rlim_t{384} << 20);
        const rlimit addressSpace{limit, limit};
        setrlimit(RLIMIT_AS, &addressSpace);
      },
      [&] {
        return ClickInTurn(*session, {1, 2});
      });
  EXPECT_EQ(clicks.Outcome, "error: メモリが不足しています. | " + kSaveDoesNothing);
  EXPECT_EQ(ReadFileBytes(folder / "aaa.dat"), saved);
}

TEST(FailedCommandTest, ASaveBeyondTheFileSizeLimitShowsItsWriteErrorAndKeepsTheOldFile) {
  TTemporaryDirectory folder;
  const std::vector<uint8_t> saved = SavedDataFile(folder);
  // Noise, so that its PNG is far larger than the limit.
  const int side = 300;
  std::vector<uint32_t> noise(side * side);
  uint32_t seed = 1;
  for (uint32_t& pixel : noise) pixel = (seed = seed * 1664525u + 1013904223u) >> 8;
  TBmpFixture bmp;
  bmp.Width = side;
  bmp.Height = side;
  bmp.Pixels = PackRows(side, side, 24, false, noise);
  WriteFileBytes(folder / "bug.bmp", WriteBmp(bmp));
  std::unique_ptr<TWindowSession> session;
  // The child leaves SIGXFSZ as it finds it: the window's application object must ignore it.
  const TChildCost clicks = RunMeasuredInChild(
      [&] {
        session = std::make_unique<TWindowSession>(folder.Path());
        const rlimit fileSize{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &fileSize);
      },
      [&] {
        return ClickInTurn(*session, {1, 2});
      });
  EXPECT_EQ(clicks.Outcome, "picture 300x300, note 5 | error: ファイル \"" + (folder / "aaa.dat") +
                                "\" に書き込めません。File too large.");
  EXPECT_EQ(ReadFileBytes(folder / "aaa.dat"), saved);
}

}  // namespace
