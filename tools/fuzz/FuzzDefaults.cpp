// The options every fuzzer runs with, however it is started: put in front of the
// command line, so that an option given there still wins. libFuzzer reads its options
// only after LLVMFuzzerInitialize, which may rewrite the command line.
//
// - A ceiling on the resident memory of each input (PICNOTE_FUZZ_RSS_LIMIT_MB), above the
//   largest legitimate cost of the target's inputs: 512 MiB, or 1 GiB + 128 MiB where an
//   input may really hold a 1 GiB picture. Such a target gives each input its own budget
//   besides (TInputBudgetScope::Limit): a damaged or hollow file of a few kilobytes that
//   claims a huge picture must not cost its claim.
// - A limit on any one allocation of the largest block the program may legitimately
//   hold for this target (PICNOTE_FUZZ_MALLOC_LIMIT_MB), since address-sanitized builds
//   take every block from malloc and an allocation past it is a size gone wrong.
// - 10 seconds for one input: a hang, or work out of all proportion to the input.
// - For some targets a larger input than libFuzzer's 4096 bytes (PICNOTE_FUZZ_MAX_LEN):
//   a PNG must hold a thousandth of its pixel data before it is decoded at all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "system/InputBudget.h"

#ifndef PICNOTE_FUZZ_MALLOC_LIMIT_MB
#error "PICNOTE_FUZZ_MALLOC_LIMIT_MB: the largest block this target may allocate"
#endif
#ifndef PICNOTE_FUZZ_RSS_LIMIT_MB
#error "PICNOTE_FUZZ_RSS_LIMIT_MB: the most any input may bring the process to"
#endif
#ifndef PICNOTE_FUZZ_MAX_LEN
#error "PICNOTE_FUZZ_MAX_LEN: the largest input to make, or 0 for libFuzzer's choice"
#endif

namespace {

constexpr int64_t kRssLimitMiB = PICNOTE_FUZZ_RSS_LIMIT_MB;
constexpr int kTimeoutSeconds = 10;

std::vector<std::string> gOptions;
std::vector<char*> gArguments;

int64_t LastValueOf(const std::vector<char*>& arguments, const char* option, int64_t fallback) {
  const size_t length = std::strlen(option);
  int64_t value = fallback;
  for (char* argument : arguments) {
    if (argument != nullptr && std::strncmp(argument, option, length) == 0) {
      value = std::strtoll(argument + length, nullptr, 10);
    }
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  gOptions = {
      "-rss_limit_mb=" + std::to_string(kRssLimitMiB),
      "-malloc_limit_mb=" + std::to_string(PICNOTE_FUZZ_MALLOC_LIMIT_MB),
      "-timeout=" + std::to_string(kTimeoutSeconds),
  };
  if (PICNOTE_FUZZ_MAX_LEN > 0)
    gOptions.push_back("-max_len=" + std::to_string(PICNOTE_FUZZ_MAX_LEN));
  gArguments.push_back((*argv)[0]);
  for (std::string& option : gOptions) gArguments.push_back(option.data());
  for (int i = 1; i < *argc; ++i) gArguments.push_back((*argv)[i]);
  gArguments.push_back(nullptr);
  *argc = static_cast<int>(gArguments.size()) - 1;
  *argv = gArguments.data();
  const int64_t budget = LastValueOf(gArguments, "-rss_limit_mb=", kRssLimitMiB);
  std::fprintf(stderr, "fuzz defaults:");
  for (const std::string& option : gOptions) std::fprintf(stderr, " %s", option.c_str());
  std::fprintf(stderr, " (each input checked against -rss_limit_mb=%lld)\n",
               static_cast<long long>(budget));
  SetInputBudget(budget, TBudgetAction::Abort);
  return 0;
}
