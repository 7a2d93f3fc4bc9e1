/*
 * Creates a uniquely named file, writes the contents through a descriptor that closes when the
 * constructor ends, and keeps only the path, which the destructor unlinks.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/unique_fd.h"

namespace rostermark::platform {

TempFile::TempFile(std::string_view contents) {
  static constexpr char kFolder[] = "/tmp";
  static constexpr char kTemplate[] = "/tmp/rostermark-XXXXXX";
  // The copy includes the terminating NUL and is writable, because mkostemp replaces the X's in
  // place.
  std::vector<char> name(std::begin(kTemplate), std::end(kTemplate));
  const UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
  const auto fail = [&] {
    throw Exception(std::string("Cannot create a temporary file in ") + kFolder + ". " +
                    std::strerror(errno));
  };
  if (fd.get() < 0) fail();
  path_ = name.data();
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd.get(), contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A throwing constructor gets no destructor call, so the file is removed here; errno is
      // saved because unlink may overwrite the reason that fail reports.
      const int saved = errno;
      unlink(path_.c_str());
      errno = saved;
      fail();
    }
    written += static_cast<std::size_t>(n);
  }
}

TempFile::~TempFile() { unlink(path_.c_str()); }

}  // namespace rostermark::platform
