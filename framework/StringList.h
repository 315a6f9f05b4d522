#pragma once
// A list of lines. Setting its text splits it at CR, LF or CR LF (a break at the very end
// opens no further line; U+0000 ends the text); reading it joins the lines with CR LF
// after every line. Saved to a stream as the UTF-16 little-endian byte-order mark and
// the joined text; loaded from a stream with or without that mark.
//
// The lines are held as their joined text alone, one buffer of exactly its length: a note
// of many short lines costs what its text does, not an object per line. The start of each
// line is looked up only when a line is first asked for by its index.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Streams.h"

class TStringList {
 public:
  void SetText(std::u16string_view text);
  // Every line followed by CR LF.
  const std::u16string& Text() const { return FText; }
  // Text() handed over without a copy; the list is then empty.
  std::u16string TakeText();

  int Count() const { return FCount; }
  // Line index (0 .. Count() - 1), without its line break.
  std::u16string operator[](int index) const;

  void SaveToStream(TStream& stream) const;
  // Reads from the stream's position to its end.
  void LoadFromStream(TStream& stream);

 private:
  std::u16string FText;
  int FCount = 0;
  mutable std::vector<size_t> FLineStarts;  // empty until a line is asked for by index
};
