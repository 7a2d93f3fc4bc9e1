// FileLock: a lock among processes on a lock file, shared or exclusive, held from construction
// until destruction (closing the file lets go of it, and so does a process that dies).
//
// Locks of one file taken through two opens exclude each other even within one process, so a
// lock is never re-entrant. Lock files are left in place: removing one while another process
// holds it open would let a third lock a new file of the same name beside it. Never throws;
// one object belongs to one thread.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace rostermark::platform {

class FileLock {
 public:
  enum class Mode { kShared, kExclusive };
  enum class Wait { kNo, kYes };
  enum class Open { kCreate, kExisting };

  // Not held, and nothing opened.
  FileLock() = default;
  // Opens the file at path (kCreate: made with permissions 0600 when missing; kExisting: read
  // only, and a missing file is an error) and locks it: kYes waits for the lock (a signal
  // does not end the wait), kNo gives up at once when another holder excludes mode.
  FileLock(const std::string& path, Mode mode, Wait wait, Open open = Open::kCreate);
  // A moved-from lock is not held; assigning to a held lock lets go of it first.
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;

  bool Held() const { return held_; }
  // The file could not be opened; Error() tells why.
  bool OpenFailed() const { return !fd_.valid() && error_ != 0; }
  // Another holder excludes this lock (only with Wait::kNo).
  bool Busy() const;
  // The errno of the failed open or lock; 0 when held.
  int Error() const { return error_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
  int error_ = 0;
};

}  // namespace rostermark::platform
