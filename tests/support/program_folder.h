// A temporary program folder for tests: a fresh folder holding a copy of the site content and
// an empty stand-in program file, made the process's program path. Removed on destruction.
#pragma once

#include <string>

namespace rostermark::testing {

class ProgramFolder {
 public:
  // with_site: copy site/ (templates, js, css, images) into the folder.
  explicit ProgramFolder(bool with_site = true);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& Folder() const { return folder_; }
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
};

// Reads a whole file; throws std::runtime_error when it cannot.
std::string ReadFile(const std::string& path);

}  // namespace rostermark::testing
