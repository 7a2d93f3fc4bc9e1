#include "firebird/firebird_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "platform/registry_file.h"
#include "platform/special_folders.h"

namespace rostermark {

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string RegisteredFolder() {
  auto key = platform::RegistryKey::OpenLocalMachine(kFirebirdInstancesKey);
  if (!key) {
    key = platform::RegistryKey::OpenLocalMachine(
        "SOFTWARE\\WOW6432Node\\Firebird Project\\Firebird Server\\Instances");
  }
  if (!key) return "";
  std::string folder = WithSlash(key->ReadString("Firebird 2.5"));
  if (folder == "/") folder = WithSlash(key->ReadString("DefaultInstance"));
  return folder;
}

}  // namespace

std::string GetFirebirdFolder() {
  const std::string registered = RegisteredFolder();
  if (registered.find("Firebird_2_5") != std::string::npos && IsFolder(registered)) {
    return registered;
  }
  const std::string fallback =
      WithSlash(platform::GetSpecialFolderPath(platform::kCsidlProgramFiles)) +
      "Firebird/Firebird_2_5/";
  if (IsFolder(fallback)) return fallback;
  throw Exception(std::string("A Firebird database server does not appear to be registered in ") +
                  kFirebirdInstancesKey);
}

}  // namespace rostermark
