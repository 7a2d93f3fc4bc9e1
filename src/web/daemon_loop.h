// Runs the event loop of one libmicrohttpd daemon on a thread of its own.
//
// The daemon must have been started with MHD_USE_EPOLL and without a thread of its own. The loop
// waits for readiness on the daemon's epoll descriptor itself and hands the library only work
// that is ready (MHD_run, which never waits).
//
// Why not the library's own loop thread: when one wait of it returns a full batch of events
// (128), it waits again at once, with the timeout of the whole loop (up to the idle timeout),
// before it serves that batch. Connections whose next requests all came in together, as they
// do when the loop falls behind under load, then wait until something else stirs on the loop;
// under a steady load of keep-alive clients nothing does, and every one of them waits out the
// idle timeout. Here the library's wait always has a timeout of zero.
//
// The library does not wake this loop when a suspended connection is resumed: whoever resumes
// one calls Wake() afterwards. The owner may give a descriptor of its own to wait on beside the
// daemon's and a step to take after every run of the library, on this thread (the library is
// idle then); a step that returns true has the library run again at once. Destroying the loop stops
// the thread and then the daemon. The caller makes sure that no connection of the daemon is still
// suspended by then.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "platform/unique_fd.h"

struct MHD_Daemon;

namespace rostermark::web {

class DaemonLoop {
 public:
  // Takes ownership of the daemon and starts the thread. Throws Exception when the daemon has no
  // epoll descriptor or the thread's wake-up descriptor cannot be made; the daemon is then
  // stopped.
  explicit DaemonLoop(MHD_Daemon* daemon, int extra_fd = -1, std::function<bool()> after_run = {});
  ~DaemonLoop();
  DaemonLoop(const DaemonLoop&) = delete;
  DaemonLoop& operator=(const DaemonLoop&) = delete;

  MHD_Daemon* daemon() const { return daemon_; }
  // Makes the loop look at the daemon's connections again soon. Any thread may call it.
  void Wake();
  // Has the daemon stop taking connections and closes its listening socket, on the loop's
  // thread: the library must never be entered from two threads at once. Returns once that is
  // done. Call it once, from a thread other than the loop's.
  void StopListening();

 private:
  void Run();
  void CloseListeningSocket();
  unsigned OpenConnections() const;

  MHD_Daemon* daemon_;
  int epoll_fd_ = -1;  // the daemon's
  int extra_fd_;
  std::function<bool()> after_run_;
  platform::UniqueFd wake_;
  std::atomic<bool> ending_{false};
  std::atomic<bool> stop_listening_{false};
  std::promise<void> stopped_listening_;
  std::thread thread_;  // last member: started once the others are in place
};

}  // namespace rostermark::web
