#include "framework/StringList.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr uint8_t kByteOrderMark[2] = {0xFF, 0xFE};
// Saving encodes the text through a buffer of this many bytes, not a copy of it whole.
constexpr size_t kSaveChunkBytes = size_t{64} << 10;

// The normalised text of the units that unitAt gives for 0 .. count - 1, into text, and
// its number of lines. A first pass measures the result and finds the U+0000 that ends
// the text, so the text is sized once and never holds spare room.
template <typename UnitAt>
int Normalise(size_t count, UnitAt unitAt, std::u16string& text) {
  size_t end = count;
  size_t length = 0;
  int lines = 0;
  bool afterCr = false;
  bool lineOpen = false;
  for (size_t i = 0; i < count; ++i) {
    const char16_t unit = unitAt(i);
    if (unit != kCr && unit != kLf && unit != u'\0') {
      ++length;
      lineOpen = true;
      afterCr = false;
    } else if (unit == u'\0') {
      end = i;
      break;
    } else if (unit == kLf && afterCr) {
      afterCr = false;  // the LF of a CR LF: the same break
    } else {
      length += 2;
      ++lines;
      lineOpen = false;
      afterCr = unit == kCr;
    }
  }
  // A line left open by the end of the text is ended; a break at the very end opens none.
  if (lineOpen) {
    length += 2;
    ++lines;
  }

  text.clear();
  text.shrink_to_fit();
  text.resize(length);
  char16_t* out = text.data();
  afterCr = false;
  for (size_t i = 0; i < end; ++i) {
    const char16_t unit = unitAt(i);
    if (unit != kCr && unit != kLf) {
      *out++ = unit;
      afterCr = false;
    } else if (unit == kLf && afterCr) {
      afterCr = false;
    } else {
      *out++ = kCr;
      *out++ = kLf;
      afterCr = unit == kCr;
    }
  }
  if (lineOpen) {
    *out++ = kCr;
    *out++ = kLf;
  }
  return lines;
}

}  // namespace

void TStringList::SetText(std::u16string_view text) {
  FLineStarts.clear();
  // The text may be this list's own.
  std::u16string normalised;
  FCount = Normalise(
      text.size(), [text](size_t i) { return text[i]; }, normalised);
  FText = std::move(normalised);
}

std::u16string TStringList::TakeText() {
  std::u16string text = std::move(FText);
  FText.clear();
  FCount = 0;
  FLineStarts.clear();
  FLineStarts.shrink_to_fit();
  return text;
}

std::u16string TStringList::operator[](int index) const {
  if (index < 0 || index >= FCount) throw std::out_of_range("line index out of range");
  if (FLineStarts.empty()) {
    FLineStarts.reserve(static_cast<size_t>(FCount) + 1);
    FLineStarts.push_back(0);
    for (size_t i = 0; i + 1 < FText.size(); ++i) {
      if (FText[i] == kCr) FLineStarts.push_back(i + 2);  // every CR is a break's
    }
  }
  const size_t start = FLineStarts[static_cast<size_t>(index)];
  const size_t end = FLineStarts[static_cast<size_t>(index) + 1] - 2;
  return FText.substr(start, end - start);
}

void TStringList::SaveToStream(TStream& stream) const {
  std::vector<uint8_t> bytes(std::begin(kByteOrderMark), std::end(kByteOrderMark));
  bytes.reserve(kSaveChunkBytes);
  for (const char16_t unit : FText) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
    if (bytes.size() >= kSaveChunkBytes) {
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      bytes.clear();
    }
  }
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStringList::LoadFromStream(TStream& stream) {
  // A memory stream's bytes are normalised where they lie; any other stream's are read
  // into memory first.
  std::span<const uint8_t> bytes = stream.HeldBytes();
  std::vector<uint8_t> read;
  if (bytes.empty()) {
    const int64_t left = stream.Size() - stream.Position();
    read.resize(static_cast<size_t>(std::max<int64_t>(left, 0)));
    read.resize(static_cast<size_t>(stream.Read(read.data(), static_cast<int64_t>(read.size()))));
    bytes = read;
  } else {
    stream.Seek(0, TSeekOrigin::soEnd);
  }
  size_t start = 0;
  if (bytes.size() >= 2 && bytes[0] == kByteOrderMark[0] && bytes[1] == kByteOrderMark[1]) {
    start = 2;
  }
  // A final odd byte is no whole unit and is dropped.
  const std::span<const uint8_t> units = bytes.subspan(start);
  std::u16string normalised;
  FLineStarts.clear();
  FCount = Normalise(
      units.size() / 2,
      [units](size_t i) { return static_cast<char16_t>(units[2 * i] | (units[2 * i + 1] << 8)); },
      normalised);
  FText = std::move(normalised);
}
