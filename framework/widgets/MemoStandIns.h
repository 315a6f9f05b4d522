#pragma once
// The stand-ins through which the text box holds the characters Qt's text document takes
// for its own structure (U+2029 between paragraphs, U+FDD0 and U+FDD1 around frames):
// each is held as a U+FFFD that carries the original in its character format.

#include <QString>
#include <QStringView>
#include <QTextCharFormat>
#include <QTextFormat>
#include <vector>

// Between blocks the document's own text (and a selection's) holds U+2029.
constexpr char16_t kBlockSeparator = u'\u2029';
// Shows where the box holds one of the document's own characters.
constexpr char16_t kStandIn = u'\uFFFD';
// The character format property of a stand-in that holds the character it stands for.
constexpr int kOriginalProperty = QTextFormat::UserProperty + 1;

// A stretch of one of the document's own characters, by its position in the document.
struct TStandInRun {
  int Position = 0;
  int Length = 0;
  char16_t Original = 0;
};

// The text as the document takes it: every line break a plain LF, each of the document's
// own characters replaced by its stand-in (listed in runs).
QString DocumentText(QStringView text, std::vector<TStandInRun>& runs);

QTextCharFormat StandInFormat(QTextCharFormat format, char16_t original);
