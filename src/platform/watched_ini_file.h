// An INI file read again only when it has changed: another path, or another signature
// (platform/file_signature.h) than when it was last read. An unchanged file costs a stat, not a
// reading, so a file that many calls consult (the settings) is parsed once per change. The
// signature is taken before the reading, so a change during it is seen at the next Read. Safe on
// any thread; one instance per file that is watched.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/file_signature.h"
#include "platform/ini_file.h"

namespace rostermark::platform {

class WatchedIniFile {
 public:
  // The file at path as of now (platform/ini_file.h: a missing or unreadable file reads as
  // empty, and is read again at every call). A path other than the last one read is read afresh.
  IniFile Read(const std::string& path);

 private:
  std::mutex mu_;
  std::string read_path_;                        // GUARDED_BY(mu_)
  std::optional<FileSignature> read_signature_;  // GUARDED_BY(mu_)
  std::optional<IniFile> read_;                  // GUARDED_BY(mu_)
};

}  // namespace rostermark::platform
