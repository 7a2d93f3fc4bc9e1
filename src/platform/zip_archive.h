// The ZIP archive writer: adds one file to an archive, creating the archive or updating an
// existing one, and checks an entry against the file it was made from.
//
// The archive is written under a temporary name in its folder and renamed over the old one only
// when it is complete and closed, so a process killed while writing leaves the old archive (or
// none) under the archive's name, never a partial one. The file is read as a stream while the
// archive is written: memory use does not grow with its size. Any thread; no state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace rostermark::platform {

// Adds the file at file_path to the archive at archive_path under entry_name, deflated at level
// (1..9); an entry of that name is replaced, other entries are kept. The archive gets the
// permission bits mode, and it and its folder entry are on disk (fsync) before this returns.
// Returns the number of files added: 1, or 0 when the archive could not be
// opened (not an archive, no access), the file could not be read or the archive could not be
// written.
int ZipFileInto(const std::string& archive_path, const std::string& file_path,
                const std::string& entry_name, int level, mode_t mode = 0600);
// The same for the open file file_fd (all of it, from offset 0). The mode is set on the
// archive's own descriptor, opened without following a link, so that a name swapped for a link
// in a folder others can write changes no other file's mode (the call then returns 0).
int ZipFileInto(const std::string& archive_path, int file_fd, const std::string& entry_name,
                int level, mode_t mode);

// True iff the archive opens and passes its consistency check and its entry entry_name has
// exactly size bytes uncompressed and the CRC-32 crc.
bool ZipEntryMatches(const std::string& archive_path, const std::string& entry_name,
                     std::uint64_t size, std::uint32_t crc);

}  // namespace rostermark::platform
