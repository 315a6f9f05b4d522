/*
 * Checks how a TStringList splits text into lines, gives it back with CR LF after each line, and
 * moves it to and from streams as UTF-16. A test fills the list with SetText or LoadFromStream,
 * then reads the lines through LinesOf and the whole text through Text or SaveToStream. Loading
 * and saving both work from the stream's current position, so the tests place bytes in front of
 * it. Text ends at the first null unit, whether it was set or loaded.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/FileStream.h"
#include "framework/Streams.h"
#include "framework/StringList.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using Lines = std::vector<std::u16string>;

// Reads through Count and the index operator, so each comparison also covers access by index.
Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// Makes text readable in a failure message: a unit outside printable ASCII becomes its decimal
// value in angle brackets, so an "a" followed by CR prints as a<13>.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      out += "<" + std::to_string(unit) + ">";
    }
  }
  return out;
}

TEST(StringListTest, SplitsAtEveryKindOfBreakAndJoinsWithCrLf) {
  const struct {
    std::u16string text;
    Lines lines;
  } cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"\r\n", {u""}},
      {u"\r", {u""}},
      {u"a\rb", {u"a", u"b"}},
      {u"a\nb\n", {u"a", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},  // LF CR is two breaks
      {u"a\r\r\nb", {u"a", u"", u"b"}},
      {u"\r\n\r\n", {u"", u""}},
      {std::u16string(u"a\0b\r\nc", 6), {u"a"}},
      {std::u16string(u"\0a", 2), {}},
      {u"テントウ虫", {u"テントウ虫"}},
  };
  // The expected text comes from the expected lines, so "a" without a break still reads back as
  // "a" CR LF, while a list without lines gives empty text.
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << Utf8(c.text);
    std::u16string joined;
    for (const auto& line : c.lines) joined += line + u"\r\n";
    EXPECT_EQ(list.Text(), joined) << Utf8(c.text);
  }
}

TEST(StringListTest, SavesTheByteOrderMarkAndLittleEndianUnits) {
  TStringList list;
  // The last character lies above U+FFFF and is held as the pair D83D DC1E, saved low byte first
  // as 3D D8 1E DC.
  list.SetText(u"a\u3042\U0001F41E");
  TMemoryStream stream;
  stream.WriteBuffer("x", 1);  // saving starts at the stream's position
  list.SaveToStream(stream);
  const std::vector<uint8_t> expected = {'x',  0xFF, 0xFE, 0x61, 0x00, 0x42, 0x30, 0x3D,
                                         0xD8, 0x1E, 0xDC, 0x0D, 0x00, 0x0A, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size()), expected);
}

TEST(StringListTest, LoadsFromThePositionWithOrWithoutTheByteOrderMark) {
  const struct {
    std::vector<uint8_t> bytes;
    Lines lines;
  } cases[] = {
      {{0xFF, 0xFE, 0x61, 0x00}, {u"a"}},
      {{0x61, 0x00, 0x0D, 0x00, 0x62, 0x00}, {u"a", u"b"}},  // no mark: from the first byte
      {{0xFE, 0xFF, 0x61, 0x00}, {u"\uFFFEa"}},              // the big-endian mark is a unit
      {{0xFF, 0xFE, 0x61, 0x00, 0x62}, {u"a"}},              // odd final byte dropped
      {{0xFF}, {}},
      {{0xFF, 0xFE}, {}},
      {{0x00, 0xD8, 0x0A, 0x00}, {u"\xD800"}},  // units are not validated
      {{0xFF, 0xFE, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00}, {u"a"}},
  };
  TTemporaryDirectory folder;
  for (const auto& c : cases) {
    // A memory stream's bytes are read where they lie, a file's through reads.
    std::vector<uint8_t> stored = {'s', 'k', 'i', 'p'};
    stored.insert(stored.end(), c.bytes.begin(), c.bytes.end());
    TMemoryStream memory;
    memory.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
    const std::string fileName = folder / "note";
    WriteFileBytes(fileName, stored);
    TFileStream file(fileName, fmOpenRead);
    for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&file)}) {
      stream->SetPosition(4);
      TStringList list;
      // Rows that load no lines must still replace this text.
      list.SetText(u"previous");
      list.LoadFromStream(*stream);
      EXPECT_EQ(LinesOf(list), c.lines) << c.bytes.size();
      // The whole stream is consumed, even where a null unit or an odd final byte ends the text
      // earlier.
      EXPECT_EQ(stream->Position(), stream->Size());
    }
  }
}

TEST(StringListTest, LinesByIndexFollowEveryNewText) {
  TStringList list;
  list.SetText(u"a\rbc\n\r\nd");
  EXPECT_EQ(LinesOf(list), (Lines{u"a", u"bc", u"", u"d"}));
  list.SetText(u"e\n");
  EXPECT_EQ(LinesOf(list), Lines{u"e"});
  list.SetText(list.Text());  // its own text
  EXPECT_EQ(list.Text(), u"e\r\n");
  // One line is left, so index 1 is the first past the end.
  EXPECT_THROW(list[1], std::out_of_range);
  EXPECT_THROW(list[-1], std::out_of_range);

  const std::u16string taken = list.TakeText();
  EXPECT_EQ(taken, u"e\r\n");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), u"");
}

TEST(StringListTest, HoldsALongNoteAsOneTextOfItsExactLength) {
  // Lone CRs each gain an LF; the text is sized once, with no spare room.
  std::u16string note;
  // The last index, 49999, leaves remainder 1, so the note ends in letters and the list has to add
  // the final CR LF itself.
  for (int i = 0; i < 50000; ++i) note += i % 3 == 0 ? u"\r" : u"ab\u3042";
  TStringList list;
  list.SetText(note);
  std::u16string expected;
  for (int i = 0; i < 50000; ++i) expected += i % 3 == 0 ? u"\r\n" : u"ab\u3042";
  expected += u"\r\n";
  EXPECT_EQ(list.Text(), expected);
  EXPECT_EQ(list.Text().capacity(), expected.size());

  // Saved through a buffer smaller than the text: every unit arrives, in order.
  TMemoryStream stream;
  list.SaveToStream(stream);
  // Two bytes for the byte order mark, then two for each unit.
  ASSERT_EQ(stream.Size(), static_cast<int64_t>(2 + 2 * expected.size()));
  stream.SetPosition(0);
  TStringList reloaded;
  reloaded.LoadFromStream(stream);
  EXPECT_EQ(reloaded.Text(), expected);
  EXPECT_EQ(reloaded.Count(), list.Count());
}

}  // namespace
