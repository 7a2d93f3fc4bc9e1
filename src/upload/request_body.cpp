/*
 * Serves head, file and tail as one run of bytes addressed by offset_. Read copies from whichever
 * section the offset lies in, and Seek moves the offset so that the body can be read again.
 */
#include "upload/request_body.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rostermark::upload {

std::int64_t RequestBody::Read(char* buffer, std::size_t n) {
  std::size_t done = 0;
  const auto head_size = static_cast<std::int64_t>(head_.size());
  // One call may cross sections. With a head of 10, a file of 100, a tail of 5 and n = 64, full
  // reads return 64 (10 + 54), then 51 (46 + 5), then 0. A text-only body has file_size_ 0, so its
  // fd_ of -1 is never used.
  while (done < n && offset_ < Size()) {
    const std::size_t room = n - done;
    std::size_t got = 0;
    if (offset_ < head_size) {
      got = std::min<std::size_t>(room, head_size - offset_);
      std::memcpy(buffer + done, head_.data() + offset_, got);
    } else if (offset_ < head_size + file_size_) {
      const std::int64_t at = offset_ - head_size;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(room, file_size_ - at));
      const ssize_t r = ::pread(fd_, buffer + done, want, at);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        error_ = std::string("Cannot read the file: ") + std::strerror(errno);
        return -1;
      }
      // The end of the file came before file_size_ bytes were read, so the length given by Size()
      // can no longer be met.
      if (r == 0) {
        error_ = "The file became shorter while it was sent";
        return -1;
      }
      got = static_cast<std::size_t>(r);
    } else {
      const std::int64_t at = offset_ - head_size - file_size_;
      got = std::min<std::size_t>(room, tail_.size() - at);
      std::memcpy(buffer + done, tail_.data() + at, got);
    }
    done += got;
    offset_ += static_cast<std::int64_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

bool RequestBody::Seek(std::int64_t offset) {
  // An offset equal to Size() is allowed; the next Read then returns 0.
  if (offset < 0 || offset > Size()) return false;
  offset_ = offset;
  return true;
}

}  // namespace rostermark::upload
