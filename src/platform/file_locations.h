// Where each of the program's files lives: the one place that decides it, from the program's
// own path alone. Nothing else in the program composes these paths; it reads them through the
// Env it is given (Env::Files(), platform/env.h): the real host's are fixed when it is made.
//
// Two layouts:
//  - The package's, when the program is /usr/sbin/<name>: the site (templates/, js/, css/,
//    images/) in /usr/share/rostermark-monitor, the settings and secrets in
//    /etc/rostermark-monitor, the journal and the backup-run records in
//    /var/lib/rostermark-monitor, the sibling utility's settings in /opt (that utility's
//    own place, not this package's).
//  - Beside the program, for any other path (a copy installed by hand, the build tree, a
//    test's folder): everything in the program's folder, the sibling utility's settings in the
//    folder above it.
// The settings, secrets and journal files are named after the program: its file name with the
// extension replaced by ".ini", ".secrets" and ".journal". Pure; any thread.
#pragma once

#include <string>

namespace rostermark::platform {

struct FileLocations {
  std::string program;      // the program file (its full path)
  std::string site;         // folder of templates/, js/, css/ and images/
  std::string settings;     // the settings file, which the service never writes
  std::string secrets;      // the secrets file, which the service never writes
  std::string state;        // folder the service writes its own records into
  std::string journal;      // the operation journal (rotated to journal + ".1"), in state
  std::string backup_runs;  // folder of the backup-run records and locks, in state
  std::string sibling;      // folder of the sibling utility's settings file, ending in '/'
};

// The folders of the package's layout.
inline constexpr char kPackageProgramFolder[] = "/usr/sbin";
inline constexpr char kPackageSiteFolder[] = "/usr/share/rostermark-monitor";
inline constexpr char kPackageConfigFolder[] = "/etc/rostermark-monitor";
inline constexpr char kPackageStateFolder[] = "/var/lib/rostermark-monitor";
inline constexpr char kPackageSiblingFolder[] = "/opt/";

// The locations for a program at program_path (a full path). Every member is empty when
// program_path is.
FileLocations LocateFiles(const std::string& program_path);

}  // namespace rostermark::platform
