/*
 * Derives each location from the program's path by one comparison: its folder either equals the
 * package's program folder or serves as the base for everything.
 */
#include "platform/file_locations.h"

#include "platform/program_path.h"

namespace rostermark::platform {
namespace {

// Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

FileLocations LocateFiles(const std::string& program_path) {
  if (program_path.empty()) return {};
  const std::string folder = FolderOfPath(program_path);
  const std::string name = NameOf(program_path);
  FileLocations files;
  files.program = program_path;
  std::string config;
  if (folder == kPackageProgramFolder) {
    files.site = kPackageSiteFolder;
    config = kPackageConfigFolder;
    files.state = kPackageStateFolder;
    files.sibling = kPackageSiblingFolder;
  } else {
    files.site = folder;
    config = folder;
    files.state = folder;
    // "/srv/app" gives "/srv/app/../" and "/" gives "/../"; the ".." stays unresolved in the text.
    files.sibling = (folder == "/" ? "" : folder) + "/../";
  }
  // "/" + name in a folder, as the folder "/" would otherwise give "//name".
  const auto in = [](const std::string& where, const std::string& file) {
    return (where == "/" ? "" : where) + "/" + file;
  };
  // For /usr/sbin/tool.bin this is /etc/rostermark-monitor/tool.ini.
  files.settings = in(config, ChangeFileExt(name, ".ini"));
  files.secrets = in(config, ChangeFileExt(name, ".secrets"));
  files.journal = in(files.state, ChangeFileExt(name, ".journal"));
  files.backup_runs = in(files.state, "backup-runs");
  return files;
}

}  // namespace rostermark::platform
