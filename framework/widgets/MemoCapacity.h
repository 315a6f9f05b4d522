#pragma once
// What the text box's capacity counts: every line break as the CR LF it is read back as,
// except a break that ends the text. A save writes CR LF after every line, the last one
// included, so that break is not the user's text: a note that fills the box loads back.

#include <QStringView>

constexpr qsizetype kBreakLength = 2;

// How many code units of text, from its start, fit in room characters of the box, with
// every line break counted as CR LF and CR LF pairs and surrogate pairs kept whole. When
// the text goes at the end of the box (atEnd), a break that ends the part taken costs
// nothing, as it then ends the box's text.
qsizetype FittingLength(QStringView text, qsizetype room, bool atEnd);
