#include "web/daemon_loop.h"

#include <microhttpd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

#include "platform/error.h"

namespace rostermark::web {

DaemonLoop::DaemonLoop(MHD_Daemon* daemon, int extra_fd, std::function<bool()> after_run)
    : daemon_(daemon), extra_fd_(extra_fd), after_run_(std::move(after_run)) {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  if (info != nullptr) epoll_fd_ = info->epoll_fd;
  wake_ = platform::UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (epoll_fd_ < 0 || !wake_.valid()) {
    MHD_stop_daemon(daemon_);
    throw Exception("Could not start the HTTP server's event loop.");
  }
  thread_ = std::thread([this] { Run(); });
}

DaemonLoop::~DaemonLoop() {
  ending_.store(true, std::memory_order_release);
  Wake();
  thread_.join();
  MHD_stop_daemon(daemon_);
}

void DaemonLoop::StopListening() {
  std::future<void> done = stopped_listening_.get_future();
  stop_listening_.store(true, std::memory_order_release);
  Wake();
  done.wait();
}

void DaemonLoop::CloseListeningSocket() {
  // shutdown() ends the listening at once even should another reference to the socket still
  // be open somewhere; close() alone would leave it listening until the last one went.
  const MHD_socket listen_fd = MHD_quiesce_daemon(daemon_);
  if (listen_fd != MHD_INVALID_SOCKET) {
    shutdown(listen_fd, SHUT_RDWR);
    close(listen_fd);
  }
  stopped_listening_.set_value();
}

void DaemonLoop::Wake() {
  const std::uint64_t one = 1;
  (void)!write(wake_.get(), &one, sizeof(one));
}

unsigned DaemonLoop::OpenConnections() const {
  // Also releases the connections that have closed (this thread runs the daemon).
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
  return info != nullptr ? info->num_connections : 0;
}

void DaemonLoop::Run() {
  pollfd fds[3] = {{epoll_fd_, POLLIN, 0}, {wake_.get(), POLLIN, 0}, {extra_fd_, POLLIN, 0}};
  const nfds_t watched = extra_fd_ >= 0 ? 3 : 2;
  bool again = false;
  unsigned open = OpenConnections();
  while (!ending_.load(std::memory_order_acquire)) {
    // Zero while connections the library has seen ready are still to be served; none while
    // no connection has a timeout running.
    MHD_UNSIGNED_LONG_LONG due = 0;
    int timeout_ms = MHD_get_timeout(daemon_, &due) == MHD_YES
                         ? static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(due, INT_MAX))
                         : -1;
    if (again) timeout_ms = 0;
    if (poll(fds, watched, timeout_ms) < 0 && errno != EINTR) {
      // Only a fault of this process makes poll fail here; do not spin on it.
      poll(nullptr, 0, 10);
    }
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!read(wake_.get(), &count, sizeof(count));
    }
    MHD_run(daemon_);
    // A daemon at its connection limit takes its listening socket out of its epoll set, and
    // puts it back at the start of a run once a connection has closed. So when one closed
    // during this run, run once more: else the daemon would not take new connections until
    // one of its others stirred, and never once all are gone. Only a run opens or closes
    // connections, so the count after one is the count before the next.
    const unsigned before = open;
    open = OpenConnections();
    again = open < before;
    if (after_run_ && after_run_()) again = true;
    if (stop_listening_.exchange(false, std::memory_order_acq_rel)) CloseListeningSocket();
  }
  // Whoever waits for the listening socket to close is not left waiting by an ending loop.
  if (stop_listening_.exchange(false, std::memory_order_acq_rel)) CloseListeningSocket();
}

}  // namespace rostermark::web
