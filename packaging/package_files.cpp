// Writes the files of the package that the program's own code knows best, so that they cannot
// differ from what it does: the systemd unit (the very text "/install" writes,
// servicectl::UnitFileText, for the package's layout), the shipped settings file and the secrets
// example (config/settings_template.h), and the manual page from its template
// (packaging/man_page.h). Build tool, run by the build only.
//
// Usage: rm_package_files FOLDER PROGRAM_PATH MAN_TEMPLATE VERSION DATE
// PROGRAM_PATH is where the package puts the program; it must give the package's layout.
// Writes FOLDER/<service>.service, FOLDER/<program>.ini, FOLDER/<program>.secrets.example and
// FOLDER/<program>.8; exits 0 iff all were written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "config/settings_template.h"
#include "man_page.h"
#include "platform/error.h"
#include "platform/file_locations.h"
#include "platform/program_path.h"
#include "service/program_switches.h"
#include "service/service_module.h"
#include "servicectl/systemd_unit.h"

namespace {

using namespace rostermark;

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw Exception("cannot write " + path);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw Exception("cannot read " + path);
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: rm_package_files FOLDER PROGRAM_PATH MAN_TEMPLATE VERSION DATE\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const platform::FileLocations files = platform::LocateFiles(argv[2]);
  try {
    if (files.state != platform::kPackageStateFolder) {
      throw Exception(std::string(argv[2]) + " is not where the package's layout has the program");
    }
    const std::string program = files.program.substr(files.program.rfind('/') + 1);
    Write(folder + "/" + kServiceName + ".service",
          servicectl::UnitFileText(kServiceDescription, kServiceAlias, files));
    Write(folder + "/" + platform::ChangeFileExt(program, ".ini"), SettingsFileTemplate());
    Write(folder + "/" + platform::ChangeFileExt(program, ".secrets.example"),
          SecretsFileTemplate());
    Write(folder + "/" + program + ".8", packaging::ManPage(Read(argv[3]), files, argv[4], argv[5],
                                                            packaging::UsageSwitches(UsageText())));
  } catch (const Exception& e) {
    std::fprintf(stderr, "rm_package_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
