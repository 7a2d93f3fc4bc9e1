// Feeds arbitrary bytes to the journal's line reader (a journal file can hold anything after a
// crash or an edit): no fault, and every line it accepts writes back to a line that reads as the
// same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "journal/operation_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto record = rostermark::DecodeJournalLine(line);
  if (!record) return 0;
  const std::string written = rostermark::EncodeJournalLine(*record);
  if (written.find_first_of("\r\n") != std::string::npos) std::abort();
  const auto again = rostermark::DecodeJournalLine(written);
  if (!again || !(*again == *record)) std::abort();
  return 0;
}
