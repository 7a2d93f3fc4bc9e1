// A temporary program folder for tests: a fresh folder holding a copy of the site content and
// an empty stand-in program file, and a host (Env()) whose program is that file: its settings,
// secrets, journal, site and backup runs are where the program there would have them
// (platform::LocateFiles). Hand Env() (or its files) to the code under test. Removed on
// destruction; the host must not be used after that.
#pragma once

#include <string>

#include "support/test_env.h"

namespace rostermark::testing {

class ProgramFolder {
 public:
  // with_site: copy site/ (templates, js, css, images) into the folder.
  explicit ProgramFolder(bool with_site = true);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& Folder() const { return folder_; }
  // The host of the program in the folder: the real one but for its file locations. Tests may
  // set its other members (clocks, variables) before handing it on.
  TestEnv& Env() { return env_; }
  const TestEnv& Env() const { return env_; }
  // Its file locations, for a test that has its own TestEnv (env.files = folder.Files()).
  const platform::FileLocations& Files() const { return env_.files; }
  // The stand-in program file, "<folder>/RostermarkMonitorService".
  const std::string& ProgramFile() const { return program_; }
  // Writes a file (relative to the folder), creating its parents.
  void WriteFile(const std::string& relative, const std::string& content) const;
  // The settings file beside the program, "<folder>/RostermarkMonitorService.ini".
  std::string SettingsFile() const;
  void WriteSettings(const std::string& content) const;

 private:
  std::string folder_;
  std::string program_;
  TestEnv env_;
};

// Reads a whole file; throws std::runtime_error when it cannot.
std::string ReadFile(const std::string& path);

}  // namespace rostermark::testing
