/*
 * Opens the lock file and takes a flock lock on its descriptor, keeping the errno of whichever
 * step failed.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace rostermark::platform {

FileLock::FileLock(const std::string& path, Mode mode, Wait wait, Open open)
    : fd_(open == Open::kCreate ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (!fd_.valid()) {
    error_ = errno;
    return;
  }
  // With LOCK_NB a conflicting lock fails with EWOULDBLOCK, the value Busy() looks for.
  const int operation =
      (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | (wait == Wait::kNo ? LOCK_NB : 0);
  int result = 0;
  while ((result = flock(fd_.get(), operation)) != 0 && errno == EINTR) {
  }
  held_ = result == 0;
  if (!held_) error_ = errno;
}

}  // namespace rostermark::platform
