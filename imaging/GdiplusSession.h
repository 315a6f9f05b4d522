#pragma once
// The picture operations started for the life of one object: the one scoped start-up
// that tests and tools use (the program itself starts them by hand, in the order its
// start-up needs).

#include <cstdint>

#include "imaging/GdiPlus.h"

class TGdiplusSession {
 public:
  TGdiplusSession() noexcept;
  // Shuts down unless the start-up failed or End already did.
  ~TGdiplusSession();
  TGdiplusSession(const TGdiplusSession&) = delete;
  TGdiplusSession& operator=(const TGdiplusSession&) = delete;

  // What the start-up returned; the operations run only when this is Ok.
  GpStatus Status() const noexcept { return FStatus; }
  // Shuts down now and says how that went (WrongState when nothing is left to end).
  GpStatus End() noexcept;

 private:
  GpStatus FStatus;
  uintptr_t FToken = 0;
  bool FRunning = false;
};
