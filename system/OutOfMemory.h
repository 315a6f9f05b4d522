#pragma once
// The one way an entry point that may not throw turns a lack of memory into its answer:
// what work returns, or outOfMemory when work throws std::bad_alloc. Whatever else work
// throws goes on to the caller.

#include <new>

template <typename TResult, typename TWork>
TResult OnOutOfMemory(TResult outOfMemory, TWork work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}
