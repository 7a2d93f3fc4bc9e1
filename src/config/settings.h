// The settings accessors: the service's own INI file beside the program, and where the sibling
// utility's INI file lies.
//
// Settings file: the program's path with its extension replaced by ".ini"; section "Settings"
// with "PortNumber", "LocalNumber", "CustomPassword" and "ServiceWaitSeconds"; section "Services"
// mapping service names to local units; section "Locale" with the date and time
// formats. Nothing is cached: every accessor opens the file anew, so an edit counts from the
// next read on. A missing file reads as defaults. The system never writes these files.
// REQUIRES: the program path is set (platform/program_path.h). Safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ini_file.h"
#include "platform/locale_format.h"

namespace rostermark {

inline constexpr std::int32_t kDefaultPortNumber = 8080;
inline constexpr std::int32_t kDefaultServiceWaitSeconds = 120;
inline constexpr char SysdbaIniFileName[] = "RostermarkUtils_.ini";

// The settings file's full path.
std::string GetSettingsFileName();

// A new reader on the settings file (read at once; the caller owns it).
platform::IniFile OpenSettingsFile();

// "PortNumber": "0x"/"0X" or "$" hexadecimal, or decimal, with an optional sign; 8080 when
// absent or not a number.
std::int32_t GetPortNumber();

// "LocalNumber". Throws Exception "LocalNumber not specifed in <settings path>" when it is
// absent or empty.
std::string GetLocalNumber();

// "CustomPassword"; empty when absent.
std::string GetCustomPassword();

// The folder above the program's: the program folder followed by "/../".
std::string SysdbaIniFolder();

// The sibling utility's settings file: SysdbaIniFolder() without its trailing '/', a '/', and
// SysdbaIniFileName ("<program folder>/../RostermarkUtils_.ini").
std::string SysdbaIniPath();

// "ServiceWaitSeconds": how long the service controller lets a service stay in a pending state
// before it gives up; kDefaultServiceWaitSeconds when absent or below 1.
std::int32_t GetServiceWaitSeconds();

// The local unit or init-script name of a service: the value of the service's name in section
// "Services" ("FirebirdServerFirebird 2.5=firebird3.0"), else the name as it stands.
std::string GetServiceUnitName(const std::string& service_name);

// The date and time formats of section "Locale".
platform::LocaleFormats GetLocaleFormats();

}  // namespace rostermark
