#include "framework/StringList.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr uint8_t kByteOrderMark[2] = {0xFF, 0xFE};

}  // namespace

void TStringList::SetText(std::u16string_view text) {
  FLines.clear();
  const size_t end = std::min(text.find(u'\0'), text.size());
  size_t start = 0;
  while (start < end) {
    size_t stop = start;
    while (stop < end && text[stop] != kCr && text[stop] != kLf) ++stop;
    FLines.emplace_back(text.substr(start, stop - start));
    if (stop < end) {
      const bool endedAtCr = text[stop] == kCr;
      ++stop;
      if (endedAtCr && stop < end && text[stop] == kLf) ++stop;
    }
    start = stop;
  }
}

std::u16string TStringList::Text() const {
  size_t length = 0;
  for (const auto& line : FLines) length += line.size() + 2;
  std::u16string text;
  text.reserve(length);
  for (const auto& line : FLines) {
    text += line;
    text += kCr;
    text += kLf;
  }
  return text;
}

void TStringList::SaveToStream(TStream& stream) const {
  const std::u16string text = Text();
  std::vector<uint8_t> bytes;
  bytes.reserve(2 + 2 * text.size());
  bytes.assign(std::begin(kByteOrderMark), std::end(kByteOrderMark));
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStringList::LoadFromStream(TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(left, 0)));
  bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
  size_t start = 0;
  if (bytes.size() >= 2 && bytes[0] == kByteOrderMark[0] && bytes[1] == kByteOrderMark[1]) {
    start = 2;
  }
  // A final odd byte is no whole unit and is dropped.
  std::u16string text;
  text.reserve((bytes.size() - start) / 2);
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  SetText(text);
}
