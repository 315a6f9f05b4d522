#include "framework/widgets/MemoCapacity.h"

namespace {

bool IsLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

}  // namespace

qsizetype FittingLength(QStringView text, qsizetype room) {
  qsizetype take = 0;
  qsizetype used = 0;
  while (take < text.size()) {
    const bool hasNext = take + 1 < text.size();
    qsizetype step = 1;
    qsizetype cost = IsLineBreak(text[take]) ? kBreakLength : 1;
    if (text[take] == u'\r' && hasNext && text[take + 1] == u'\n') {
      step = 2;
    } else if (text[take].isHighSurrogate() && hasNext && text[take + 1].isLowSurrogate()) {
      step = 2;
      cost = 2;
    }
    if (used + cost > room) break;
    used += cost;
    take += step;
  }
  return take;
}
