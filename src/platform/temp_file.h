// A private temporary file with given contents, removed when the object goes: for tools that
// read their input only from a file. On Linux created with mkstemp (mode 0600) in /tmp (the
// service's own, private /tmp under systemd); on Windows in the account's temporary folder
// (GetTempPath), with the access list of a private file (platform/secrets_file.h).
// Any thread; one owner.
#pragma once

#include <string>
#include <string_view>

namespace rostermark::platform {

class TempFile {
 public:
  // Throws Exception "Cannot create a temporary file in <folder>. <reason>" when the file cannot
  // be made or written.
  explicit TempFile(std::string_view contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace rostermark::platform
