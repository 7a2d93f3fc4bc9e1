// The registry stand-in: HKEY_LOCAL_MACHINE string values read from a registry file in the
// Windows export format.
//
// File: ROSTERMARK_REGISTRY (HostVariables::registry), else /etc/rostermark/registry.reg; read
// afresh by every Open. It starts with "Windows Registry Editor Version 5.00" or "REGEDIT4"
// (UTF-16LE with a byte order mark, as Windows exports it, or UTF-8); sections are
// "[HKEY_LOCAL_MACHINE\...]"; values are "name"="text" (escapes \\ and \") or "name"=type:data
// (dword:, hex(2): ... continued with a trailing backslash), "@" naming the default value. Key and
// value names match without regard to letter case. A missing file reads as a registry without the
// key. Any thread.
//
// On Windows the key is the real one (64-bit view), read when it is opened: its REG_SZ values are
// texts and values of every other type (REG_EXPAND_SZ included, as hex(2): in the file) give the
// read error; a missing key is nothing, any other failure to open it throws Exception.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_variables.h"

namespace rostermark::platform {

// The registry file's path. Linux only: on Windows the registry is the system's own.
std::string RegistryFileName(const HostVariables& variables);

class RegistryKey {
 public:
  // The key below HKEY_LOCAL_MACHINE ("SOFTWARE\Firebird Project\..."), or nothing when the file
  // or the key is missing. Throws Exception when the file is not a registry file.
  static std::optional<RegistryKey> OpenLocalMachine(const HostVariables& variables,
                                                     std::string_view key_path);

  // The string value; "" when it is missing. Throws Exception "Invalid data type for '<name>'"
  // when the value is not a string.
  std::string ReadString(std::string_view name) const;

 private:
  // name, and the text (nothing for a value of another type)
  std::vector<std::pair<std::string, std::optional<std::string>>> values_;
};

}  // namespace rostermark::platform
