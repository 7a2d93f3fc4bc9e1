// Writes the systemd unit of the installed service, for the package: the very text that
// "/install" writes (platform::UnitFileText), so the packaged unit and the program's own cannot
// differ. Build tool, run by the build only.
//
// Usage: rm_unit_file FOLDER PROGRAM_PATH
// Writes FOLDER/<service name>.service for the program at PROGRAM_PATH; exits 0 iff written.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/systemd_unit.h"
#include "service/service_module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: rm_unit_file FOLDER PROGRAM_PATH\n", stderr);
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/" + rostermark::kServiceName + ".service";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << rostermark::platform::UnitFileText(rostermark::kServiceDisplayName, argv[2]);
  out.close();
  if (!out) {
    std::fprintf(stderr, "rm_unit_file: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
