#pragma once
// Connecting to the session bus at start-up, which the first control's text otherwise
// waits for (it starts the accessibility bridge). Measured under Xvfb + openbox, the bus
// took 2.5 ms of a start of about 35 ms.

#include <thread>

// Connects to the session bus on another thread for as long as it lives. Qt keeps the
// connection for the process, and the accessibility bridge takes it from there (a failed
// one too: without a session bus, the attempt alone is the cost). Made once the
// application object exists, and gone before it is.
class TSessionBusWarmUp {
 public:
  TSessionBusWarmUp();
  TSessionBusWarmUp(const TSessionBusWarmUp&) = delete;
  TSessionBusWarmUp& operator=(const TSessionBusWarmUp&) = delete;

 private:
  std::jthread FThread;
};
