/*
 * Writes just the two length fields and the start of the text, then stretches the file so that
 * everything between and after reads as zeros.
 */
#include "tests/support/SparseDataFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tests/support/LittleEndian.h"

void WriteDataFileEndingAt4GiB(const std::string& fileName, std::u16string_view note) {
  constexpr int64_t kEnd = int64_t{1} << 32;
  constexpr uint32_t kTextLength = 0x7FFFFFFF;
  std::vector<uint8_t> head = LittleEndian32(kTextLength);
  head.insert(head.end(), {0xFF, 0xFE});
  for (const char16_t unit : note) AppendLittleEndian(head, unit, 2);
  // Two 4-byte lengths and both blocks must fill the file exactly: 4294967296 - 8 - 2147483647
  // leaves 2147483641 bytes.
  const std::vector<uint8_t> pictureLength =
      LittleEndian32(static_cast<uint32_t>(kEnd - 8 - kTextLength));

  const int file = open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) throw std::runtime_error("cannot create " + fileName);
  const bool written =
      pwrite(file, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
      pwrite(file, pictureLength.data(), 4, 4 + int64_t{kTextLength}) == 4 &&
      ftruncate(file, kEnd) == 0;
  // Closed before the check, so a failed write leaks no descriptor.
  close(file);
  if (!written) throw std::runtime_error("cannot write " + fileName);
}
