#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/unique_fd.h"

namespace rostermark::platform {
namespace {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

ZipHandle Open(const std::string& path, int flags) {
  int error = 0;
  return ZipHandle(zip_open(path.c_str(), flags, &error));
}

int AddAndClose(ZipHandle archive, zip_source_t* source, const std::string& archive_path,
                const std::string& entry_name, int level, mode_t mode) {
  const zip_int64_t index =
      zip_file_add(archive.get(), entry_name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);  // not taken over by the archive
    return 0;
  }
  if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               static_cast<zip_uint32_t>(level)) != 0) {
    return 0;
  }
  // zip_close writes the temporary file and renames it; on failure the handle stays open and
  // the discard removes the temporary file.
  if (zip_close(archive.get()) != 0) return 0;
  archive.release();
  // The mode goes on the archive's own descriptor: a link put in its place is not followed.
  const UniqueFd file(open(archive_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      fchmod(file.get(), mode) != 0) {
    return 0;
  }
  // On disk, name included, before the caller deletes what the archive holds.
  if (fsync(file.get()) != 0) return 0;
  const std::string folder = std::filesystem::path(archive_path).parent_path().string();
  const UniqueFd directory(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (!directory.valid() || fsync(directory.get()) != 0) return 0;
  return 1;
}

}  // namespace

int ZipFileInto(const std::string& archive_path, const std::string& file_path,
                const std::string& entry_name, int level, mode_t mode) {
  ZipHandle archive = Open(archive_path, ZIP_CREATE);
  if (!archive) return 0;
  zip_source_t* source = zip_source_file(archive.get(), file_path.c_str(), 0, -1);
  if (source == nullptr) return 0;
  return AddAndClose(std::move(archive), source, archive_path, entry_name, level, mode);
}

int ZipFileInto(const std::string& archive_path, int file_fd, const std::string& entry_name,
                int level, mode_t mode) {
  ZipHandle archive = Open(archive_path, ZIP_CREATE);
  if (!archive) return 0;
  const int copy = dup(file_fd);
  FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
  if (stream == nullptr) {
    if (copy >= 0) close(copy);
    return 0;
  }
  // The source owns the stream from here on, and closes it when it is freed.
  zip_source_t* source = zip_source_filep(archive.get(), stream, 0, -1);
  if (source == nullptr) {
    fclose(stream);
    return 0;
  }
  return AddAndClose(std::move(archive), source, archive_path, entry_name, level, mode);
}

bool ZipEntryMatches(const std::string& archive_path, const std::string& entry_name,
                     std::uint64_t size, std::uint32_t crc) {
  ZipHandle archive = Open(archive_path, ZIP_RDONLY | ZIP_CHECKCONS);
  if (!archive) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive.get(), entry_name.c_str(), 0, &stat) != 0) return false;
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_CRC;
  return (stat.valid & kNeeded) == kNeeded && stat.size == size && stat.crc == crc;
}

}  // namespace rostermark::platform
