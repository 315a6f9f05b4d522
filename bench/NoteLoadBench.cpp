// picnote_bench_notes [CAPACITY]
// How long the window is busy loading a note that fills the note box, for notes of every
// kind of line: the load command clicked on the real window (offscreen, at its designed
// size) and the box painted, best and worst of five runs. Each note fills the capacity
// (the box's own unless CAPACITY is given) exactly, its final line break included.

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "system/Limits.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/OffscreenWindow.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

struct TNoteShape {
  const char* Name;
  std::u16string Unit;  // repeated to fill the note
};

// Scripts and structures that Qt's line breaking and shaping find hardest, beside the
// ordinary ones.
const TNoteShape kShapes[] = {
    {"one line of letters", u"a"},
    {"one line of words", u"hello "},
    {"one line of Japanese", u"テントウ虫"},
    {"one line of Korean", u"한"},
    {"one line of Syriac", u"ܐܒ"},
    {"one line of Latin and Arabic", u"aب"},
    {"one line of mixed scripts", u"aあب한בअก😀"},
    {"one line of Thai", u"สวัสดีครับ"},
    {"one line of Devanagari words", u"नमस्ते दुनिया "},
    {"one line of Korean words", u"한국어 "},
    {"one line of emoji", u"😀"},
    {"one line of combining marks", u"á"},
    {"one line of tabs", u"\t"},
    {"one line of private use", u"\uE000"},
    {"words of 255 letters",
     std::u16string(255, u'a') + u" "},  // the longest run still wrapped at words
    {"lines of 80", std::u16string(78, u'a') + u"\r\n"},
    {"lines of one letter", u"a\r\n"},
    {"empty lines", u"\r\n"},
};

// The note's units before the final CR LF that the load adds, each break counted as two.
std::u16string Note(const std::u16string& unit, int64_t capacity) {
  std::u16string note;
  int64_t used = 0;
  const int64_t room = capacity - 2;
  for (size_t i = 0;; i = (i + 1) % unit.size()) {
    const bool pair = unit[i] == u'\r' && i + 1 < unit.size() && unit[i + 1] == u'\n';
    const bool surrogate = unit[i] >= 0xD800 && unit[i] < 0xDC00;
    const int64_t cost = pair || surrogate || unit[i] == u'\n' ? 2 : 1;
    if (used + cost > room) break;
    note += unit[i];
    if (pair || surrogate) note += unit[++i];
    used += cost;
  }
  return note;
}

void WriteDataFile(const std::string& fileName, const std::u16string& note) {
  std::string bytes;
  AppendLittleEndian(bytes, static_cast<uint32_t>(2 + 2 * note.size()));
  bytes += "\xFF\xFE";
  for (const char16_t unit : note) AppendLittleEndian(bytes, unit, 2);
  AppendLittleEndian(bytes, 0);
  std::ofstream(fileName, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int64_t capacity = argc > 1 ? std::atoll(argv[1]) : kMemoCapacity;
  TTemporaryDirectory folder;
  std::filesystem::current_path(folder.Path());
  const TOffscreenWindow window(argv[0], TWindowPlatform::tpOffscreenUnlessNamed);
  TForm1& form = window.Form();
  form.Memo1->SetCapacity(static_cast<qsizetype>(capacity));
  form.show();
  QApplication::processEvents();

  std::printf("capacity %lld units\n%-32s %10s %10s\n", static_cast<long long>(capacity), "note",
              "best ms", "worst ms");
  double worstOfAll = 0;
  for (const TNoteShape& shape : kShapes) {
    WriteDataFile("aaa.dat", Note(shape.Unit, capacity));
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
      form.Memo1->Clear();
      QApplication::processEvents();
      QElapsedTimer timer;
      timer.start();
      form.Button3->click();
      QApplication::processEvents();
      form.Memo1->viewport()->grab();
      times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const auto [best, worst] = std::minmax_element(times.begin(), times.end());
    worstOfAll = std::max(worstOfAll, *worst);
    std::printf("%-32s %10.1f %10.1f\n", shape.Name, *best, *worst);
  }
  std::printf("worst of all: %.1f ms (target 500 ms)\n", worstOfAll);
  return 0;
}
