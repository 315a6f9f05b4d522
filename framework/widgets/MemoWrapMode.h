#pragma once
// The text box's choice between wrapping long lines at word boundaries and wrapping them
// anywhere.

#include <QStringView>
#include <QTextOption>

// Anywhere when text holds a run far longer than any word, whose layout at word
// boundaries would take time growing with the square of its length.
QTextOption::WrapMode WrapModeFor(QStringView text);
