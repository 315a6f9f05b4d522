/*
 * Makes candidate names for temporary files and recognises such names later by their shape alone.
 * TemporaryNameIn prints a 64-bit value from RandomValue between the prefix and suffix, and
 * IsTemporaryName tests against the same constants. Neither looks at the disk, so a new name may
 * already be taken.
 */
#include "framework/TemporaryFileNames.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace {

constexpr std::string_view kTemporaryPrefix = ".picnote-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// Must match the width in the %016llx below: 64 bits at 4 bits a digit.
constexpr size_t kTemporaryDigits = 16;

uint64_t RandomValue(int attempt) {
  uint64_t value = 0;
  // GRND_NONBLOCK fails rather than waits; its -1 is unequal to the size, so the fallback runs.
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
  // Without the kernel's generator the name need only differ from the ones tried; O_EXCL
  // or linkat, not chance, makes it ours.
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint64_t>(ticks) ^ (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^
         static_cast<uint64_t>(attempt);
}

}  // namespace

std::string TemporaryNameIn(const std::string& directory, int attempt) {
  const uint64_t value = RandomValue(attempt);
  // 9 + 16 + 4 characters and the terminator take 30 bytes.
  char name[40];
  std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix.data(),
                static_cast<unsigned long long>(value), kTemporarySuffix.data());
  return (std::filesystem::path(directory) / name).string();
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
  // Upper-case digits are refused, since %x prints lower case.
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
