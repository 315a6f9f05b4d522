// Times from starting a program to its first top-level window being mapped on the X
// display named by DISPLAY, for two programs (picnote and its yardstick, a bare Qt
// window), in interleaved runs (so a slow spell of the machine hits both alike). Prints
// every run, the medians and the ratio of the first program's to the second's.
//
// Usage: picnote_startup_times PROGRAM YARDSTICK [RUNS]
//
// Under a window manager the window counts as mapped when its frame is mapped, which the
// manager does once the program has asked for the window to be shown; without one, when
// the window itself is mapped. Either way the event comes to the root window's
// substructure watcher here, whatever the program does in the meantime.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

struct TConnectionDeleter {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct TFreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// A mapping of a window that is not override-redirect (a menu or tooltip would be), made
// before the deadline.
bool WaitForMap(xcb_connection_t* connection, TClock::time_point deadline) {
  for (;;) {
    while (const std::unique_ptr<xcb_generic_event_t, TFreeDeleter> event{
        xcb_poll_for_event(connection)}) {
      if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
        if (!map->override_redirect) return true;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    if (left.count() <= 0 || xcb_connection_has_error(connection)) return false;
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(left.count()));
  }
}

void DropEvents(xcb_connection_t* connection) {
  while (const std::unique_ptr<xcb_generic_event_t, TFreeDeleter> event{
      xcb_poll_for_event(connection)}) {
  }
}

// Milliseconds from the start of the program to its window's mapping; nothing when it did
// not start or map a window within ten seconds.
std::optional<double> TimeOneStart(xcb_connection_t* connection, const std::string& program) {
  // A round trip, so that every event of the previous run has arrived and can be dropped.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  DropEvents(connection);
  char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  const TClock::time_point start = TClock::now();
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
    return std::nullopt;
  }
  const bool mapped = WaitForMap(connection, start + std::chrono::seconds(10));
  const TClock::time_point end = TClock::now();
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  if (!mapped) return std::nullopt;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PICNOTE BARE_WINDOW [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string programs[2] = {argv[1], argv[2]};
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 41;

  const std::unique_ptr<xcb_connection_t, TConnectionDeleter> connection{
      xcb_connect(nullptr, nullptr)};
  if (xcb_connection_has_error(connection.get())) {
    std::fprintf(stderr, "cannot connect to the X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection.get(), root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection.get());

  // One start of each first, so both find the libraries and fonts in the page cache.
  for (const std::string& program : programs) TimeOneStart(connection.get(), program);
  std::vector<double> times[2];
  for (int run = 0; run < runs; ++run) {
    for (int i = 0; i < 2; ++i) {
      const int which = (run + i) % 2;  // alternate which goes first
      const std::optional<double> time = TimeOneStart(connection.get(), programs[which]);
      if (!time) {
        std::fprintf(stderr, "%s showed no window\n", programs[which].c_str());
        return 1;
      }
      times[which].push_back(*time);
    }
  }
  for (int which = 0; which < 2; ++which) {
    std::printf("%-30s", programs[which].substr(programs[which].rfind('/') + 1).c_str());
    for (const double time : times[which]) std::printf(" %6.1f", time);
    std::printf("   median %6.1f ms\n", Median(times[which]));
  }
  std::printf("ratio of medians: %.2f\n", Median(times[0]) / Median(times[1]));
  return 0;
}
