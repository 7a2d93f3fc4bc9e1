#include "config/settings.h"

#include "platform/error.h"
#include "platform/program_path.h"

namespace rostermark {
namespace {
constexpr char kSection[] = "Settings";
}

std::string GetSettingsFileName() {
  return platform::ChangeFileExt(platform::ProgramPath(), ".ini");
}

platform::IniFile OpenSettingsFile() { return platform::IniFile(GetSettingsFileName()); }

std::int32_t GetPortNumber() {
  return OpenSettingsFile().ReadInteger(kSection, "PortNumber", kDefaultPortNumber);
}

std::string GetLocalNumber() {
  const std::string path = GetSettingsFileName();
  std::string value = platform::IniFile(path).ReadString(kSection, "LocalNumber", "");
  if (value.empty()) throw Exception("LocalNumber not specifed in " + path);
  return value;
}

std::string GetCustomPassword() {
  return OpenSettingsFile().ReadString(kSection, "CustomPassword", "");
}

std::string SysdbaIniFolder() {
  std::string folder = platform::ProgramFolder();
  if (folder.ends_with('/')) folder.pop_back();
  return folder + "/../";
}

std::string SysdbaIniPath() {
  std::string folder = SysdbaIniFolder();
  folder.pop_back();  // the trailing '/'
  return folder + "/" + SysdbaIniFileName;
}

std::int32_t GetServiceWaitSeconds() {
  const std::int32_t seconds =
      OpenSettingsFile().ReadInteger(kSection, "ServiceWaitSeconds", kDefaultServiceWaitSeconds);
  return seconds < 1 ? kDefaultServiceWaitSeconds : seconds;
}

std::string GetServiceUnitName(const std::string& service_name) {
  return OpenSettingsFile().ReadString("Services", service_name, service_name);
}

platform::LocaleFormats GetLocaleFormats() {
  return platform::ReadLocaleFormats(GetSettingsFileName());
}

}  // namespace rostermark
