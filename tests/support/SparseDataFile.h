#pragma once
// A data file that ends exactly at 4 GiB, where the low 32 bits of the position after the
// last read are 0.

#include <string>
#include <string_view>

// Writes (replacing) fileName: a text block of 0x7FFFFFFF bytes, the byte-order mark and
// note's units and then zeros, and a picture block of zeros up to 2^32. The zeros are a
// hole of a sparse file, so the file takes a few blocks of disk. Throws
// std::runtime_error when it cannot be written.
void WriteDataFileEndingAt4GiB(const std::string& fileName, std::u16string_view note);
