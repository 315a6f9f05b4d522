#pragma once
// What the text box's capacity counts: every line break as the CR LF it is read back as.

#include <QStringView>

constexpr qsizetype kBreakLength = 2;

// How many code units of text, from its start, fit in room characters of the box, with
// every line break counted as CR LF and CR LF pairs and surrogate pairs kept whole.
qsizetype FittingLength(QStringView text, qsizetype room);
