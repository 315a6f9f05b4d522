#pragma once
// A list of lines. Setting its text splits it at CR, LF or CR LF (a break at the very end
// opens no further line; U+0000 ends the text); reading it joins the lines with CR LF
// after every line. Saved to a stream as the UTF-16 little-endian byte-order mark and
// the joined text; loaded from a stream with or without that mark.

#include <string>
#include <string_view>
#include <vector>

#include "framework/Streams.h"

class TStringList {
 public:
  void SetText(std::u16string_view text);
  std::u16string Text() const;

  int Count() const { return static_cast<int>(FLines.size()); }
  const std::u16string& operator[](int index) const { return FLines[index]; }
  void Clear() { FLines.clear(); }

  void SaveToStream(TStream& stream) const;
  // Reads from the stream's position to its end.
  void LoadFromStream(TStream& stream);

 private:
  std::vector<std::u16string> FLines;
};
