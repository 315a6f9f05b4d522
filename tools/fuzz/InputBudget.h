#pragma once
// The memory budget of one fuzz input. libFuzzer's own -rss_limit_mb looks at the
// process's peak once a second, so the input it saves is often the one after the input
// that used the memory. Here the peak is reset before each input and read after it, so
// the input over budget is the one named.

#include <cstdint>

enum class TBudgetAction { Abort, Record };

// A budget of 0 MiB (the default) checks nothing.
void SetInputBudget(int64_t budgetMiB, TBudgetAction action);
// Whether an input was over budget since the last call (with TBudgetAction::Record).
bool TakeBudgetOverrun();

// Lives for one input inside LLVMFuzzerTestOneInput. On leaving, an input that took more
// than the budget is reported with its peak: aborting makes libFuzzer save it as a crash.
class TInputBudgetScope {
 public:
  TInputBudgetScope();
  ~TInputBudgetScope();
  TInputBudgetScope(const TInputBudgetScope&) = delete;
  TInputBudgetScope& operator=(const TInputBudgetScope&) = delete;
};
