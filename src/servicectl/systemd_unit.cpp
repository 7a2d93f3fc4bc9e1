#include "servicectl/systemd_unit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace rostermark::servicectl {
namespace {

// Runs systemctl with the arguments (no shell); true iff it exits 0. Its own messages are
// dropped: the outcome is reported once, by the caller, and not at all when silent.
bool Systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "systemctl");
  platform::ChildProcess child;
  if (child.Start("systemctl", args, {}) != 0) return false;
  char buffer[4096];
  while (child.Read(buffer, sizeof buffer) > 0) {
  }
  return child.Wait() == 0;
}

std::string UnitPath(const platform::HostVariables& variables, const std::string& name) {
  return UnitFolder(variables) + "/" + name + ".service";
}

}  // namespace

std::string UnitFolder(const platform::HostVariables& variables) {
  return !variables.unit_dir.empty() ? variables.unit_dir : "/etc/systemd/system";
}

bool SystemdRuns() {
  std::error_code ec;
  return fs::is_directory("/run/systemd/system", ec);
}

std::string UnitFileText(const std::string& description, const std::string& alias,
                         const platform::FileLocations& files) {
  std::string text = "[Unit]\nDescription=" + description +
                     "\nDocumentation=man:" + files.program.substr(files.program.rfind('/') + 1) +
                     "(8)\n"
                     "After=network.target\n"
                     "\n"
                     "[Service]\n"
                     "Type=notify\n"
                     "ExecStart=\"" +
                     files.program +
                     "\"\n"
                     "Restart=on-failure\n"
                     // A reload is a pause and a continue: the sessions end, the web server reads
                     // its port and limits anew and listens again (everything else is read at each
                     // use already).
                     "ExecReload=/bin/kill -USR1 $MAINPID\n"
                     "ExecReload=/bin/kill -USR2 $MAINPID\n"
                     // Room for many idle HTTP connections (the server keeps its total below this).
                     "LimitNOFILE=65536\n"
                     // Sandboxing that leaves the service its work: it runs as root to drive the
                     // Firebird service, end its processes and write backups beside databases
                     // anywhere, so /usr, /boot and /etc are read-only (not "strict", which would
                     // need every backup folder named in advance) and /tmp is its own (the tools
                     // reach the server over TCP). What it never writes is read-only whatever its
                     // place; what it does write stays writable whatever its place.
                     "NoNewPrivileges=yes\n"
                     "PrivateTmp=yes\n"
                     "ProtectSystem=full\n"
                     "ReadOnlyPaths=" +
                     files.program + "\n";
  if (files.site != files.state) text += "ReadOnlyPaths=" + files.site + "\n";
  constexpr std::string_view kStateRoot = "/var/lib/";
  if (files.state.starts_with(kStateRoot)) {
    text +=
        "StateDirectory=" + files.state.substr(kStateRoot.size()) + "\nStateDirectoryMode=0700\n";
  } else {
    text += "ReadWritePaths=" + files.state + "\n";
  }
  text += "\n[Install]\nWantedBy=multi-user.target\n";
  if (!alias.empty()) text += "Alias=" + alias + ".service\n";
  return text;
}

UnitOutcome InstallUnit(const platform::HostVariables& variables, const std::string& name,
                        const std::string& description, const std::string& alias,
                        const platform::FileLocations& files) {
  const std::string path = UnitPath(variables, name);
  std::error_code ec;
  fs::create_directories(UnitFolder(variables), ec);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << UnitFileText(description, alias, files);
    if (!out) return {false, "Service failed on install with error: cannot write " + path};
  }
  if (!SystemdRuns()) {
    return {true, "Service installed: unit written to " + path +
                      ", but it could not be enabled because systemd is not running"};
  }
  if (!Systemctl({"daemon-reload"}) || !Systemctl({"enable", name + ".service"})) {
    return {false, "Service failed on install with error: systemctl could not enable " + name};
  }
  return {true, "Service installed successfully"};
}

UnitOutcome UninstallUnit(const platform::HostVariables& variables, const std::string& name) {
  const std::string path = UnitPath(variables, name);
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    return {false, "Service failed on uninstall with error: " + path + " does not exist"};
  }
  if (SystemdRuns()) Systemctl({"disable", name + ".service"});
  if (!fs::remove(path, ec) || ec) {
    return {false, "Service failed on uninstall with error: cannot remove " + path};
  }
  if (SystemdRuns()) Systemctl({"daemon-reload"});
  return {true, "Service uninstalled successfully"};
}

}  // namespace rostermark::servicectl
