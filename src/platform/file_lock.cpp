/*
 * Hands a lock from one object to another and tells a lock held elsewhere from other failures.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <utility>

namespace rostermark::platform {

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::move(other.fd_)),
      held_(std::exchange(other.held_, false)),
      error_(std::exchange(other.error_, 0)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    held_ = std::exchange(other.held_, false);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

// A valid descriptor means the open succeeded, so the error came from locking.
bool FileLock::Busy() const { return fd_.valid() && !held_ && error_ == EWOULDBLOCK; }

}  // namespace rostermark::platform
