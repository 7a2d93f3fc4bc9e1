#include "methods/send_home.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "config/settings.h"
#include "platform/error.h"
#include "platform/file_copy.h"
#include "platform/file_read.h"
#include "platform/program_path.h"
#include "platform/text.h"
#include "platform/zip_archive.h"
#include "upload/file_uploader.h"

namespace rostermark {
namespace {

constexpr int kZipLevel = 6;
// How much of a refusing support server's answer the reason quotes.
constexpr std::size_t kQuotedAnswerBytes = 300;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The extension of a file name: from its last '.', or empty.
std::string Extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsBackupName(const std::string& name) {
  const std::string ext = text::ToLowerAscii(Extension(name));
  if (ext == ".fbk" || ext == ".gbk") return true;
  return ext == ".zip" && text::ToUpperAscii(name).find("QVDBUP") != std::string::npos;
}

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string FindNewestBackup(const std::string& DatabasePath) {
  if (text::HoldsControlCharacter(DatabasePath))
    throw Exception("Folder holds a control character");
  std::string folder = DatabasePath;
  if (!folder.ends_with('/')) folder += '/';
  std::string newest;
  timespec newest_time{};
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (dir) {
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || !IsBackupName(name)) continue;
      // The entry itself: a link is not followed, and nothing but a regular file counts.
      struct stat st {};
      if (::lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (newest.empty() || Later(st.st_mtim, newest_time)) {
        newest = name;
        newest_time = st.st_mtim;
      }
    }
  }
  if (newest.empty()) throw Exception("Cannot locate database file in path");
  return folder + newest;
}

std::int32_t MakeUploadFile(const platform::Env& env, const std::string& DatabasePath,
                            std::string& UploadFile) {
  const std::string backup = FindNewestBackup(DatabasePath);
  const std::string local_number = GetLocalNumber(env);
  const auto slash = backup.rfind('/');
  const std::string folder = backup.substr(0, slash + 1);
  const std::string name = backup.substr(slash + 1);
  std::string target =
      folder + "LOCAL_" + local_number + "_" + platform::ChangeFileExt(name, ".zip");
  const std::string stem = backup.substr(0, backup.size() - Extension(name).size());
  for (std::int64_t counter = 1; Exists(target); ++counter) {
    target = stem + "_" + std::to_string(counter) + ".zip";
  }
  // Opened as the regular file it was found to be: a link or a FIFO put in its place since
  // fails the call instead of sending another file or hanging.
  const platform::UniqueFd source = platform::OpenRegularFile(backup);
  struct stat info {};
  if (!source.valid() || fstat(source.get(), &info) != 0) return 1;
  // Readable by no one but the backup's owner and group, whatever the backup allows.
  const mode_t mode = info.st_mode & 0660;
  bool made = false;
  if (Extension(name) == ".zip") {
    made = platform::CopyFileNoReplace(source.get(), target, mode).has_value();
  } else {
    made = platform::ZipFileInto(target, source.get(), name, kZipLevel, mode) >= 1;
  }
  if (!made) return 1;
  UploadFile = target;
  return 0;
}

void UploadBackup(const platform::Env& env, const std::string& UploadFile,
                  const UploadProgress& progress) {
  upload::TobrHTTPFileUploader uploader(env);
  if (progress) {
    uploader.OnUploadProgress = [&progress](upload::TobrHTTPFileUploader&, std::int64_t to_send,
                                            std::int64_t sent) { progress(to_send, sent); };
  }
  std::vector<std::string> lines;
  if (!uploader.UploadFileToOBR(UploadFile, lines, "")) {
    throw Exception("Error uploading database: " +
                    text::Shorten(upload::LinesText(lines), kQuotedAnswerBytes));
  }
}

}  // namespace rostermark
