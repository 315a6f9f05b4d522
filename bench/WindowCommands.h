#pragma once
// The main window's own commands, run on a real window offscreen, for the benchmarks and
// the tools that need a picture made, saved or loaded as the program does it. Each
// command runs in a working folder of the window's own, and the caller's folder is the
// current one again when it returns: the files the window reads and writes there
// ("bug.bmp", "aaa.dat") are links to, or are moved to, the files the caller names.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/Bitmap.h"
#include "imaging/GdiPlus.h"
#include "tests/support/OffscreenWindow.h"
#include "tests/support/TemporaryDirectory.h"

class TForm1;

class TWindowCommands {
 public:
  // Starts the picture operations and the application (on Qt's offscreen platform unless
  // QT_QPA_PLATFORM names another), makes the window and its working folder inside
  // parent (so that what it saves goes to the disk the caller's files are on). Throws
  // when any of them fails.
  explicit TWindowCommands(const std::filesystem::path& parent);
  ~TWindowCommands();
  TWindowCommands(const TWindowCommands&) = delete;
  TWindowCommands& operator=(const TWindowCommands&) = delete;

  // The file the next new-picture command reads.
  void UseBmp(const std::filesystem::path& bmp);
  // The file the next load command reads.
  void UseDataFile(const std::filesystem::path& dataFile);

  // The three buttons' commands. Each throws what the command throws. The picture area is
  // kept at 0 x 0 for the new-picture and load commands, so that the drawing they end
  // with costs nothing there: Display times that drawing on its own.
  void NewPicture();
  void Save();
  void Load();
  // The drawing the new-picture and load commands end with, into the area at its
  // designed 200 x 200, emptied first as those commands empty it.
  void Display();

  // The save command empties the note box; this puts back the note the last new-picture
  // or load command showed, so that the next save stores it again.
  void RestoreNote();
  // Moves the file the last save wrote to target; returns its length.
  int64_t KeepSaved(const std::filesystem::path& target);

  GpBitmap* Picture() const;
  // What the picture area holds after Display, or null.
  const TBitmap* Shown() const;

 private:
  void LinkAs(const std::filesystem::path& target, const std::string& name);
  void SetAreaShown(bool shown);

  TTemporaryDirectory FWorkFolder;  // first, so that it goes last, after the window
  std::unique_ptr<TOffscreenWindow> FWindow;
  TForm1* FForm;  // FWindow's
  std::u16string FNote;
};

// What a saved data file holds besides the PNG: both block lengths and the new picture's
// note of five UTF-16 characters after its byte-order mark.
inline constexpr int kBenchNoteBlockBytes = 4 + 16 + 4;
