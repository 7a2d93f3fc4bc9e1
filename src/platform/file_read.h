// Reading whole files through POSIX descriptors, without exceptions from the C++ streams.
//
// UniqueFd owns one descriptor and closes it on destruction. ReadAll reads from the current
// position to the end, retrying interrupted reads. Safe on any thread.
#pragma once

#include <string>

namespace rostermark::platform {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Appends everything left in fd to out. Returns 0, or the errno of the read that failed.
int ReadAll(int fd, std::string& out);

}  // namespace rostermark::platform
