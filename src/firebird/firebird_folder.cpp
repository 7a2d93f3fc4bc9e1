/*
 * Finds the Firebird installation by trying a fixed series of sources and taking the first that
 * fits, then answers questions about it such as a tool's path. Tree() and Debian() turn a hit into
 * a FirebirdInstallation, including the macro values that follow from its folders. Folder strings
 * end with '/' so that names can simply be appended; macro values carry no trailing slash.
 * RecordFirebirdInstallation writes the result as registry text under the layout key, and
 * RegisteredLayout reads the same value names back on later searches, so the two must change
 * together.
 */
#include "firebird/firebird_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/error.h"
#include "platform/registry_file.h"
#include "platform/special_folders.h"

namespace rostermark {

namespace {

namespace fs = std::filesystem;

// An empty path becomes "/", which the registry readers below test for as "no value".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A lone "/" is kept, so the file system root does not turn into an empty string.
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The error_code overload makes an unreadable path count as "not a folder" instead of throwing;
// Exists() does the same.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

[[noreturn]] void NotRegistered() {
  throw Exception(std::string("A Firebird database server does not appear to be registered in ") +
                  kFirebirdInstancesKey);
}

// One folder holds it all, as the archive and the Windows installer lay it out.
FirebirdInstallation Tree(const std::string& root) {
  // server_programs stays empty here: with shared_bin false, KillTasks goes by the folder and does
  // not consult the list.
  FirebirdInstallation fb{"tree", root, root + "bin/", root, false, {}, {}};
  const std::string r = WithoutSlash(root);
  fb.macros = {{"root", r},
               {"install", r},
               {"dir_conf", r},
               {"dir_secDb", r},
               {"dir_bin", r + "/bin"},
               {"dir_sbin", r + "/bin"},
               {"dir_lib", r + "/lib"},
               {"dir_udf", r + "/UDF"},
               {"dir_intl", r + "/intl"},
               {"dir_plugins", r + "/plugins"},
               {"dir_msg", r},
               {"dir_log", r},
               {"dir_guard", r},
               {"dir_sample", r + "/examples"},
               {"dir_sampleDb", r + "/examples/empbuild"},
               {"dir_help", r + "/help"},
               {"dir_misc", r + "/misc"}};
  return fb;
}

// Debian's packages: the version is the name of the configuration folder ("3.0").
FirebirdInstallation Debian(const std::string& system_root, const std::string& bin,
                            const std::string& config) {
  // The slash has to go first, because the filename of "/etc/firebird/3.0/" is empty while that of
  // "/etc/firebird/3.0" is "3.0".
  const std::string version = fs::path(WithoutSlash(config)).filename().string();
  std::string root = config;
  std::error_code ec;
  // The server's root lies below a library folder whose name depends on the architecture, so each
  // entry of usr/lib is tried, as in "/usr/lib/x86_64-linux-gnu/firebird/3.0/". If none matches,
  // or usr/lib cannot be opened, root stays the configuration folder.
  for (const auto& lib : fs::directory_iterator(system_root + "usr/lib", ec)) {
    const std::string candidate = lib.path().string() + "/firebird/" + version + "/";
    if (IsFolder(candidate)) root = candidate;
  }
  FirebirdInstallation fb{"debian", root, bin, config, true, {}, {}};
  const std::string r = WithoutSlash(root);
  // system_root must be non-empty and end with '/': "/srv/" gives "/srv", and the paths below add
  // their own leading slash.
  const std::string s = system_root.substr(0, system_root.size() - 1);  // "" for "/"
  // dir_lib goes two levels up from root: "/usr/lib/x86_64-linux-gnu/firebird/3.0" gives
  // "/usr/lib/x86_64-linux-gnu".
  fb.macros = {
      {"root", r},
      {"install", r},
      {"dir_conf", WithoutSlash(config)},
      {"dir_secDb", s + "/var/lib/firebird/" + version + "/system"},
      {"dir_bin", WithoutSlash(bin)},
      {"dir_sbin", s + "/usr/sbin"},
      {"dir_lib", fs::path(r).parent_path().parent_path().string()},
      {"dir_udf", r + "/UDF"},
      {"dir_intl", r + "/intl"},
      {"dir_plugins", r + "/plugins"},
      {"dir_msg", r},
      {"dir_log", s + "/var/log/firebird"},
      {"dir_guard", s + "/run/firebird" + version},
      {"dir_sample", s + "/usr/share/doc/firebird" + version + "-common-doc/examples"},
      {"dir_sampleDb", s + "/usr/share/doc/firebird" + version + "-common-doc/examples/empbuild"},
      {"dir_help", r + "/help"},
      {"dir_misc", r + "/misc"}};
  fb.server_programs = {s + "/usr/sbin/firebird", s + "/usr/sbin/fbguard"};
  return fb;
}

// The 32-bit view is consulted only when the plain key cannot be opened, not when its values are
// empty. The result is "" without a key and "/" when both values are empty; the caller's search
// for "Firebird_2_5" rejects either.
std::string RegisteredFolder(const platform::HostVariables& variables) {
  auto key = platform::RegistryKey::OpenLocalMachine(variables, kFirebirdInstancesKey);
  if (!key) {
    key = platform::RegistryKey::OpenLocalMachine(
        variables, "SOFTWARE\\WOW6432Node\\Firebird Project\\Firebird Server\\Instances");
  }
  if (!key) return "";
  std::string folder = WithSlash(key->ReadString("Firebird 2.5"));
  if (folder == "/") folder = WithSlash(key->ReadString("DefaultInstance"));
  return folder;
}

std::optional<FirebirdInstallation> RegisteredLayout(const platform::HostVariables& variables) {
  const auto key = platform::RegistryKey::OpenLocalMachine(variables, kFirebirdLayoutKey);
  if (!key) return std::nullopt;
  const std::string bin = WithSlash(key->ReadString("Bin"));
  // A recorded installation whose tools folder has gone is passed over, so the search goes on to
  // the program-files folder and the packages.
  if (bin == "/" || !IsFolder(bin)) return std::nullopt;
  const std::string root = WithSlash(key->ReadString("Root"));
  const std::string config = WithSlash(key->ReadString("Config"));
  if (key->ReadString("Layout") == "debian") {
    // The system root is what lies above "usr/bin/".
    const std::string system_root = bin.ends_with("usr/bin/") ? bin.substr(0, bin.size() - 8) : "/";
    // Dropping the 8 characters of "usr/bin/" turns "/srv/usr/bin/" into "/srv/". Debian()
    // searches for the root again and derives the macros from what it finds; only the root field
    // is then replaced by the recorded value.
    FirebirdInstallation fb = Debian(system_root, bin, config);
    fb.root = root;
    return fb;
  }
  // The macros follow from root alone; the recorded bin and config replace just the two fields.
  FirebirdInstallation fb = Tree(root);
  fb.bin = bin;
  fb.config = config;
  return fb;
}

std::optional<FirebirdInstallation> DebianPackages(const platform::HostVariables& variables) {
  const std::string system_root =
      WithSlash(!variables.system_root.empty() ? variables.system_root : "/");
  const std::string bin = system_root + "usr/bin/";
  if (!Exists(bin + "gbak")) return std::nullopt;
  std::vector<std::string> configs;
  std::error_code ec;
  // With the error_code, a missing etc/firebird yields no entries, and the empty list then means
  // "no packages".
  for (const auto& entry : fs::directory_iterator(system_root + "etc/firebird", ec)) {
    const std::string folder = entry.path().string() + "/";
    if (Exists(folder + "databases.conf") || Exists(folder + "aliases.conf")) {
      configs.push_back(folder);
    }
  }
  if (configs.empty()) return std::nullopt;
  // The paths differ only in their last folder, so text order puts "3.0" before "4.0" and back()
  // picks "4.0".
  std::sort(configs.begin(), configs.end());
  return Debian(system_root, bin, configs.back());
}

}  // namespace

FirebirdInstallation FindFirebirdInstallation(const platform::Env& env) {
  const platform::HostVariables& variables = env.Variables();
  const std::string registered = RegisteredFolder(variables);
  // A registered folder that fails either test is no error; the later sources still get their
  // turn.
  if (registered.find("Firebird_2_5") != std::string::npos && IsFolder(registered)) {
    return Tree(registered);
  }
  if (auto layout = RegisteredLayout(variables)) return *layout;
  const std::string program_files =
      WithSlash(platform::GetSpecialFolderPath(variables, platform::kCsidlProgramFiles));
  if (const std::string fallback = program_files + "Firebird/Firebird_2_5/"; IsFolder(fallback)) {
    return Tree(fallback);
  }
  // The bin folder is tested rather than the archive folder itself, so a "firebird" folder without
  // tools does not end the search.
  if (const std::string archive = program_files + "firebird/"; IsFolder(archive + "bin")) {
    return Tree(archive);
  }
  if (auto packages = DebianPackages(variables)) return *packages;
  NotRegistered();
}

std::string GetFirebirdFolder(const platform::Env& env) {
  const FirebirdInstallation fb = FindFirebirdInstallation(env);
  if (fb.shared_bin) NotRegistered();
  return fb.root;
}

// When neither name exists, the plain path is returned, so the caller always gets a path to run or
// to name in a message.
std::string ToolPath(const FirebirdInstallation& installation, std::string_view tool) {
  const std::string plain = installation.bin + std::string(tool);
  if (Exists(plain)) return plain;
  const std::string renamed = tool.starts_with('g')
                                  ? installation.bin + "fb" + std::string(tool.substr(1))
                                  : installation.bin + std::string(tool) + "-fb";
  return Exists(renamed) ? renamed : plain;
}

std::string RegistryTextFor(const FirebirdInstallation& installation) {
  // Backslash and quote are the characters escaped inside a quoted registry value: a"b is written
  // as a\"b.
  const auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  return std::string("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\") +
         kFirebirdLayoutKey + "]\n\"Layout\"=" + quoted(installation.layout) +
         "\n\"Root\"=" + quoted(installation.root) + "\n\"Bin\"=" + quoted(installation.bin) +
         "\n\"Config\"=" + quoted(installation.config) + "\n";
}

std::string RecordFirebirdInstallation(const platform::Env& env) {
  const std::string file = platform::RegistryFileName(env.Variables());
  if (Exists(file)) return "Registry file " + file + " left as it stands";
  try {
    const FirebirdInstallation fb = FindFirebirdInstallation(env);
    std::error_code ec;
    // A failure here is not examined, because the stream then cannot open the file and the check
    // after close() reports it.
    fs::create_directories(fs::path(file).parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out << RegistryTextFor(fb);
    // Closing before the test matters: buffered text may reach the disk only now, and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) return "Firebird found in " + fb.root + " but " + file + " could not be written";
    return "Firebird found in " + fb.root + " (tools in " + fb.bin + "), recorded in " + file;
  } catch (const Exception& e) {
    return e.Message();
  }
}

}  // namespace rostermark
