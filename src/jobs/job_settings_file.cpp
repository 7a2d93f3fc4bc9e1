#include "jobs/job_settings_file.h"

#include "platform/ini_file.h"

namespace rostermark::jobs {

bool JobSettingsFile::Signature::operator==(const Signature& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

JobSettings JobSettingsFile::Read() {
  std::optional<Signature> signature;
  struct stat info {};
  if (stat(path_.c_str(), &info) == 0) {
    signature = Signature{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  if (!read_ || !signature || !read_signature_ || !(*signature == *read_signature_)) {
    read_ = ReadJobSettings(platform::IniFile(path_));
    read_signature_ = signature;
  }
  return *read_;
}

}  // namespace rostermark::jobs
