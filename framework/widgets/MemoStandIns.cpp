#include "framework/widgets/MemoStandIns.h"

namespace {

// The characters Qt's text document does not hold as text: given to it, each would turn
// into a paragraph break.
bool IsDocumentCharacter(QChar c) {
  return c == kBlockSeparator || c == u'\uFDD0' || c == u'\uFDD1';
}

}  // namespace

QString DocumentText(QStringView text, std::vector<TStandInRun>& runs) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      plain += u'\n';
    } else if (IsDocumentCharacter(c)) {
      const auto position = static_cast<int>(plain.size());
      if (!runs.empty() && runs.back().Original == c.unicode() &&
          runs.back().Position + runs.back().Length == position) {
        ++runs.back().Length;
      } else {
        runs.push_back({position, 1, c.unicode()});
      }
      plain += kStandIn;
    } else {
      plain += c;
    }
  }
  return plain;
}

QTextCharFormat StandInFormat(QTextCharFormat format, char16_t original) {
  format.setProperty(kOriginalProperty, static_cast<int>(original));
  return format;
}
