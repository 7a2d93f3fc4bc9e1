// A file that passes for a Firebird database: its first page is a header page (page type 1,
// 8 KiB pages, on-disk structure 12), the rest zeros. Tests use it where a tool stand-in, not a
// server, reads the database.
#pragma once

#include <fstream>
#include <string>

namespace rostermark::testing {

inline void WriteDatabaseHeader(const std::string& path) {
  std::string page(8192, '\0');
  page[0] = 1;                                          // header page
  page[16] = 0x00, page[17] = 0x20;                     // page size 8192
  page[18] = 0x0c, page[19] = static_cast<char>(0x80);  // ODS 12, Firebird's flag
  std::ofstream(path, std::ios::binary | std::ios::trunc) << page;
}

}  // namespace rostermark::testing
