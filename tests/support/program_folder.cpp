#include "support/program_folder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/file_locations.h"

namespace fs = std::filesystem;

namespace rostermark::testing {

ProgramFolder::ProgramFolder(bool with_site) {
  std::string pattern = (fs::temp_directory_path() / "rm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  program_ = folder_ + "/RostermarkMonitorService";
  if (with_site) {
    fs::copy(RM_SITE_DIR, folder_, fs::copy_options::recursive);
  }
  WriteFile("RostermarkMonitorService", "");
  env_.files = platform::LocateFiles(program_);
}

ProgramFolder::~ProgramFolder() {
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void ProgramFolder::WriteFile(const std::string& relative, const std::string& content) const {
  const fs::path path = fs::path(folder_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ProgramFolder::SettingsFile() const { return program_ + ".ini"; }

void ProgramFolder::WriteSettings(const std::string& content) const {
  WriteFile("RostermarkMonitorService.ini", content);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace rostermark::testing
