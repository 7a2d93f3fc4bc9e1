// JobSettingsFile: the jobs of a settings file, read again only when the file has changed.
//
// The scheduler asks at every wake-up; a file whose signature (device, inode, size, modification
// and change times) is the one last read answers the jobs read then, so an idle service costs a
// stat, not a parse of every section. The signature is taken before the reading, so a change
// during it is seen at the next call. A missing file reads as no jobs. One thread at a time.
#pragma once

#include <optional>
#include <string>

#include "jobs/job_settings.h"
#include "platform/file_signature.h"

namespace rostermark::jobs {

class JobSettingsFile {
 public:
  explicit JobSettingsFile(std::string path) : path_(std::move(path)) {}

  JobSettings Read();

 private:

  const std::string path_;
  std::optional<platform::FileSignature> read_signature_;
  std::optional<JobSettings> read_;
};

}  // namespace rostermark::jobs
