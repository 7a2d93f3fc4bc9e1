/*
 * Narrows a folder listing to one database's recorded archives, sorts it newest first and picks
 * entries by position and by age. The name test runs before the sort, so foreign files take up no
 * KeepLast place. Nothing is deleted here; the caller gets the list.
 */
#include "jobs/retention.h"

#include <algorithm>

#include "platform/program_path.h"

namespace rostermark::jobs {

namespace {

constexpr std::size_t kStampDigits = 14;  // YYYYMMDDhhmmss
constexpr std::string_view kArchiveEnding = ".zip";

// The name part that every archive of database starts with: its file name without extension.
std::string ArchivePrefix(std::string_view database) {
  const auto slash = database.find_last_of('/');
  const std::string file(slash == std::string_view::npos ? database : database.substr(slash + 1));
  // Swapping the extension for .zip and cutting that off again leaves the bare name:
  // /data/shop.fdb becomes shop.zip, then shop.
  const std::string zip = platform::ChangeFileExt(file, std::string(kArchiveEnding));
  return zip.substr(0, zip.size() - kArchiveEnding.size());
}

}  // namespace

bool IsArchiveName(std::string_view database, std::string_view name) {
  const std::string prefix = ArchivePrefix(database);
  // The exact length keeps the substr below in range. For shop it is 4 + 14 + 4 = 22, so an
  // archive of shop2, one longer, does not match.
  if (prefix.empty() || name.size() != prefix.size() + kStampDigits + kArchiveEnding.size() ||
      !name.starts_with(prefix) || !name.ends_with(kArchiveEnding)) {
    return false;
  }
  const std::string_view stamp = name.substr(prefix.size(), kStampDigits);
  return std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<FoundArchive> ArchivesToDelete(std::string_view database,
                                           std::vector<FoundArchive> found, RetentionLimits limits,
                                           std::chrono::sys_seconds now) {
  std::erase_if(found, [&](const FoundArchive& archive) {
    return !archive.recorded || !IsArchiveName(database, archive.name);
  });
  std::sort(found.begin(), found.end(), [](const FoundArchive& a, const FoundArchive& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
  });
  // This is end() when no archive verified, and then none is exempt.
  const auto newest_verified =
      std::find_if(found.begin(), found.end(), [](const FoundArchive& a) { return a.verified; });
  const auto oldest_kept = now - std::chrono::days(limits.keep_days);
  std::vector<FoundArchive> doomed;
  for (auto archive = found.begin(); archive != found.end(); ++archive) {
    // Places count from zero: with keep_last 3, places 0 to 2 stay and place 3 is the first one
    // past.
    const bool past_count = limits.keep_last > 0 && archive - found.begin() >= limits.keep_last;
    const bool past_age = limits.keep_days > 0 && archive->modified < oldest_kept;
    if ((past_count || past_age) && archive != newest_verified) doomed.push_back(*archive);
  }
  std::reverse(doomed.begin(), doomed.end());
  return doomed;
}

}  // namespace rostermark::jobs
