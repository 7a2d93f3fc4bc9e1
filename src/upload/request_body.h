// The body of one request, handed to the transfer piece by piece: a text, or a head, the bytes
// of an open file and a tail. The file is read with pread from offset 0, whatever its current
// position, so memory stays flat whatever its size. Size() is fixed when the body is made; a
// file that turns out shorter than that size is a read error, never a short body. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rostermark::upload {

class RequestBody {
 public:
  RequestBody() = default;
  explicit RequestBody(std::string bytes) : head_(std::move(bytes)) {}
  // REQUIRES: fd stays open while the body is read; file_size is the file's size.
  RequestBody(std::string head, int fd, std::int64_t file_size, std::string tail)
      : head_(std::move(head)), fd_(fd), file_size_(file_size), tail_(std::move(tail)) {}

  std::int64_t Size() const {
    return static_cast<std::int64_t>(head_.size()) + file_size_ +
           static_cast<std::int64_t>(tail_.size());
  }
  // Copies up to n bytes from the current offset into buffer and advances; 0 at the end.
  // Returns -1 on a read error (then Error() says why).
  std::int64_t Read(char* buffer, std::size_t n);
  // Moves the offset; false when it lies beyond the body.
  bool Seek(std::int64_t offset);
  const std::string& Error() const { return error_; }

 private:
  std::string head_;
  int fd_ = -1;
  std::int64_t file_size_ = 0;
  std::string tail_;
  std::int64_t offset_ = 0;
  std::string error_;
};

}  // namespace rostermark::upload
