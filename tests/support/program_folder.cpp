/*
 * Makes a temporary folder with a program file in it, points the test host's file locations there,
 * and deletes the folder on destruction. The other writers go through WriteFile, which replaces a
 * file's whole content.
 */
#include "support/program_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/file_locations.h"

namespace fs = std::filesystem;

namespace rostermark::testing {

ProgramFolder::ProgramFolder(bool with_site) {
  // A fresh folder of a random name, for its owner only (as mkdtemp makes it): creating it fails
  // when the name is taken, so no other test's folder is ever shared.
  std::random_device random;
  // create_directory returns false for a name already in use, which leads to another random name,
  // up to 100 tries; other errors throw at once.
  for (int attempt = 0; folder_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
    const fs::path candidate = fs::temp_directory_path() /
                               ("rm-test-" + std::to_string(random()) + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace);
      folder_ = candidate.string();
    }
  }
  program_ = folder_ + "/RostermarkMonitorService";
  if (with_site) {
    fs::copy(RM_SITE_DIR, folder_, fs::copy_options::recursive);
  }
  WriteFile("RostermarkMonitorService", "");
  env_.files = platform::LocateFiles(program_);
}

ProgramFolder::~ProgramFolder() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  fs::remove_all(folder_, ec);
}

void ProgramFolder::WriteFile(const std::string& relative, const std::string& content) const {
  // The path must be relative: joining an absolute one with operator/ would discard the folder and
  // write outside it.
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
