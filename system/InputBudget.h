#pragma once
// The memory budget of one fuzz input. libFuzzer's own -rss_limit_mb looks at the
// process's peak once a second, so the input it saves is often the one after the input
// that used the memory. Here the peak is reset before each input and read after it, so
// the input over budget is the one named.

#include <cstddef>
#include <cstdint>

enum class TBudgetAction { Abort, Record };

// A budget of 0 MiB (the default) checks nothing. Otherwise no input may take the process
// past budgetMiB, and an input given a budget of its own (TInputBudgetScope::Limit) may
// grow the process by no more than that.
void SetInputBudget(int64_t budgetMiB, TBudgetAction action);
// Whether an input was over budget since the last call (with TBudgetAction::Record).
bool TakeBudgetOverrun();

// What a picture file may cost, once it is known whether its picture holds an image: the
// picture's bytes and a working set beside it, or, for a damaged, cut-short or hollow
// file, the hollow-file budget of its size.
int64_t PictureInputBudgetBytes(size_t inputBytes, int64_t pictureBytes);

// Lives for one input inside LLVMFuzzerTestOneInput. On leaving, an input that took more
// than the budget is reported with its peak: aborting makes libFuzzer save it as a crash.
class TInputBudgetScope {
 public:
  TInputBudgetScope();
  ~TInputBudgetScope();
  TInputBudgetScope(const TInputBudgetScope&) = delete;
  TInputBudgetScope& operator=(const TInputBudgetScope&) = delete;

  // This input's own budget: how much it may grow the process above what it held when the
  // scope began. Not checked under AddressSanitizer, whose quarantine and shadow memory
  // grow with every input's allocations, not with what the input holds.
  void Limit(int64_t bytes) { FLimitBytes = bytes; }

 private:
  int64_t FStartBytes = 0;
  int64_t FLimitBytes = -1;
};
