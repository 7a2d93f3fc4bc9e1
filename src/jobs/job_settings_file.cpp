/*
 * Parses the settings file again when its signature differs from the stored one or either is
 * absent; otherwise returns a copy of the cached jobs.
 */
#include "jobs/job_settings_file.h"

#include "platform/ini_file.h"

namespace rostermark::jobs {

JobSettings JobSettingsFile::Read() {
  const std::optional<platform::FileSignature> signature = platform::SignatureOf(path_);
  if (!read_ || !signature || !read_signature_ || !(*signature == *read_signature_)) {
    read_ = ReadJobSettings(platform::IniFile(path_));
    read_signature_ = signature;
  }
  return *read_;
}

}  // namespace rostermark::jobs
