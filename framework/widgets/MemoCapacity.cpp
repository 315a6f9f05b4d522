#include "framework/widgets/MemoCapacity.h"

namespace {

bool IsLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

}  // namespace

qsizetype FittingLength(QStringView text, qsizetype room, bool atEnd) {
  qsizetype take = 0;
  qsizetype used = 0;
  while (take < text.size()) {
    const bool hasNext = take + 1 < text.size();
    const bool lineBreak = IsLineBreak(text[take]);
    qsizetype step = 1;
    qsizetype cost = lineBreak ? kBreakLength : 1;
    if (text[take] == u'\r' && hasNext && text[take + 1] == u'\n') {
      step = 2;
    } else if (text[take].isHighSurrogate() && hasNext && text[take + 1].isLowSurrogate()) {
      step = 2;
      cost = 2;
    }
    if (used + cost > room) {
      // Taken as the last, a break ends the text and is not counted; whatever came after
      // it would make it count again.
      if (atEnd && lineBreak && used <= room) take += step;
      break;
    }
    used += cost;
    take += step;
  }
  return take;
}
