#include "framework/widgets/MemoWrapMode.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// Wrapping at word boundaries, Qt looks ahead from every line it breaks to the end of the
// word it is in, so an unbroken run of n units takes time in n squared to lay out: one line
// of 100,000 letters took 1.4 s, and 262,144 Korean syllables, Syriac letters or
// alternating Latin and Arabic letters (no break allowed between any two) 17 s to over
// 30 s, against 0.1 to 0.5 s wrapped anywhere. A text with a run longer than this, far past
// any word and past what one line of the box shows, is wrapped anywhere; below it the
// look-ahead costs at most 16 ms over the whole capacity.
constexpr qsizetype kLongestWordWrappedRun = 256;

// Hangul is written with spaces between words, so the text layout does not break between
// two Hangul letters, though the line boundaries of Unicode allow it.
bool IsHangul(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) ||
         (u >= 0xA960 && u <= 0xA97F) || (u >= 0xAC00 && u <= 0xD7FF);
}

// The longest stretch of text in which the layout may not break a line.
qsizetype LongestUnbreakableRun(QStringView text) {
  if (text.size() <= kLongestWordWrappedRun) return text.size();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.data(), text.size());
  qsizetype longest = 0;
  qsizetype last = 0;
  for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
    if (next < text.size() && IsHangul(text[next - 1]) && IsHangul(text[next])) continue;
    longest = std::max(longest, next - last);
    last = next;
  }
  return std::max(longest, text.size() - last);
}

}  // namespace

QTextOption::WrapMode WrapModeFor(QStringView text) {
  return LongestUnbreakableRun(text) > kLongestWordWrappedRun
             ? QTextOption::WrapAnywhere
             : QTextOption::WrapAtWordBoundaryOrAnywhere;
}
