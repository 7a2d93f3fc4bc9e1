// The whole history a journal holds on disk, for readers outside the process that writes it
// (the administrator's command line): the records of "<path>.1", then of "<path>", in file
// order, carried copies included (they are the only trace of backups older than the last
// rotation). Lines that do not decode are left out. Missing files give no records. Reads under
// the journal's lock among processes (operation_journal.h), so that a rotation in progress is
// not seen halfway. Any thread.
#pragma once

#include <string>
#include <vector>

#include "journal/operation_journal.h"

namespace rostermark {

std::vector<JournalRecord> ReadJournalHistory(const std::string& path);

}  // namespace rostermark
