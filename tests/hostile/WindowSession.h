#pragma once
// The main window in this process, on Qt's offscreen platform, with its commands clicked
// as a user clicks them in a folder of the test's choosing. Meant for a forked child, as
// it changes the working directory of the whole process.

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/OffscreenWindow.h"

class TWindowSession {
 public:
  explicit TWindowSession(const std::filesystem::path& folder);
  ~TWindowSession();
  TWindowSession(const TWindowSession&) = delete;
  TWindowSession& operator=(const TWindowSession&) = delete;

  // Clicks button 1, 2 or 3 and describes what the window then shows: "error: <text of
  // the error box>", or the held picture and the note, e.g. "picture 2x2, note 7".
  std::string Click(int button);

 private:
  std::unique_ptr<TOffscreenWindow> FWindow;
};
