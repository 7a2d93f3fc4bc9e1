#include "platform/file_lock.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/win32_text.h"

namespace rostermark::platform {

// A lock of the file's first byte, which every holder of the file asks for: LockFileEx locks
// are per handle, so two opens exclude each other as flock's two opens do.
FileLock::FileLock(const std::string& path, Mode mode, Wait wait, Open open)
    : fd_(open == Open::kCreate
              ? _wopen(WideText(path).c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE)
              : _wopen(WideText(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT)) {
  if (!fd_.valid()) {
    error_ = errno;
    return;
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_.get()));
  DWORD flags = mode == Mode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (wait == Wait::kNo) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  OVERLAPPED at{};
  held_ = LockFileEx(handle, flags, 0, 1, 0, &at) != 0;
  if (!held_) error_ = GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EACCES;
}

}  // namespace rostermark::platform
