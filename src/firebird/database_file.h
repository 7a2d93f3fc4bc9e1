// What a database argument names on disk, checked before any tool is pointed at it.
//
// A tool given a FIFO, a device or a folder can hang for good or read what it should not; a
// caller without a client ID must not learn anything of a file that is not a database. Pure
// reads of the file system; any thread; nothing throws.
#pragma once

#include <string>

namespace rostermark {

enum class DatabaseFileKind {
  kMissing,  // nothing there (or not reachable): the tools report it themselves
  kRegular,  // a regular file, possibly through links
  kOther,    // a FIFO, a device, a socket or a folder
};

DatabaseFileKind KindOfDatabaseFile(const std::string& path);

// True iff path is a regular file that starts with a Firebird database header page: page type
// 1, a page size that is a power of two from 1 KiB to 32 KiB, and a Firebird on-disk structure
// version (flag 0x8000, major version 8 to 13). Opening never blocks (a FIFO is refused before
// it is read).
bool HasDatabaseHeader(const std::string& path);

}  // namespace rostermark
