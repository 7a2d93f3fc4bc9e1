/*
 * Tells from the file system whether a path can be treated as a Firebird database. One check asks
 * only what kind of entry the path names; the other also reads the first 20 bytes and tests them
 * against the header page's fields.
 */
#include "firebird/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/unique_fd.h"

namespace rostermark {

namespace {

// The header page's fields that tell a database from any other file (little-endian on disk).
constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kPageSizeOffset = 16;
constexpr std::size_t kOdsVersionOffset = 18;
constexpr unsigned kHeaderPageType = 1;
constexpr unsigned kFirebirdOdsFlag = 0x8000;

unsigned Read16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

}  // namespace

DatabaseFileKind KindOfDatabaseFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return DatabaseFileKind::kMissing;
  return S_ISREG(info.st_mode) ? DatabaseFileKind::kRegular : DatabaseFileKind::kOther;
}

bool HasDatabaseHeader(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. The type is
  // then checked with fstat on the open descriptor, so it belongs to the very file that pread
  // reads.
  const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  unsigned char header[kHeaderBytes];
  if (pread(fd.get(), header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))) {
    return false;
  }
  const unsigned page_size = Read16(header + kPageSizeOffset);
  const unsigned ods = Read16(header + kOdsVersionOffset);
  // Clearing the flag leaves the major version: 0x800C gives 12.
  const unsigned major = ods & ~kFirebirdOdsFlag;
  // Zero needs its own test, since 0 & (0 - 1) is also 0.
  const bool power_of_two = page_size != 0 && (page_size & (page_size - 1)) == 0;
  return header[0] == kHeaderPageType && power_of_two && page_size >= 1024 && page_size <= 32768 &&
         (ods & kFirebirdOdsFlag) != 0 && major >= 8 && major <= 13 &&
         info.st_size >= static_cast<off_t>(page_size);
}

}  // namespace rostermark
