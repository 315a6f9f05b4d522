/*
 * Pairs a successful start-up with exactly one shut-down: FRunning is cleared before the token is
 * handed back, so a second End does nothing.
 */
#include "imaging/GdiplusSession.h"

TGdiplusSession::TGdiplusSession() noexcept {
  const GdiplusStartupInput input;
  FStatus = GdiplusStartup(&FToken, &input, nullptr);
  FRunning = FStatus == GpStatus::Ok;
}

TGdiplusSession::~TGdiplusSession() { End(); }

GpStatus TGdiplusSession::End() noexcept {
  if (!FRunning) return GpStatus::WrongState;
  FRunning = false;
  return GdiplusShutdown(FToken);
}
