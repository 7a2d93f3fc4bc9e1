/*
 * Turns a caller's drive text into a letter, looks the letter up among the mapped folders, and
 * reports on that folder. Both queries share the parsing and the lookup but treat bad input
 * differently: the free-space query throws, while the drive-type query answers with a text.
 */
#include "methods/drive_functions.h"

#include "config/settings.h"
#include "platform/computer_name.h"
#include "platform/drives.h"
#include "platform/error.h"
#include "platform/text.h"

namespace rostermark {
namespace {

constexpr char kDrivesSection[] = "Drives";

std::optional<std::string> MappedFolder(const platform::Env& env, char letter) {
  const platform::IniFile settings = OpenSettingsFile(env);
  // The flag lets DriveFolder tell a missing section from one that is there but does not map the
  // letter.
  return platform::DriveFolder(letter, settings.ReadSection(kDrivesSection),
                               settings.SectionExists(kDrivesSection));
}

}  // namespace

std::optional<char32_t> ExtractDriveLetter(const std::string& text) {
  // Works on UTF-16 units, so "é" counts as one character, while a character that needs a
  // surrogate pair has two units and fails the colon test.
  const std::u16string units = text::ToUtf16(text);
  if (units.empty()) return std::nullopt;
  if (units.size() == 1) return units[0];
  if (units[1] != u':') return std::nullopt;
  // "C:" and "C:\data" give C; "C:data" gives nullopt.
  if (units.size() == 2 || units[2] == u'\\') return units[0];
  return std::nullopt;
}

std::int64_t DriveFreeSpace(const platform::Env& env, const std::string& drive) {
  const auto found = ExtractDriveLetter(drive);
  if (!found) throw Exception("Drive letter not specified");
  char32_t c = *found;
  // Only ASCII letters are folded, so "c:" asks for drive C and anything else fails the range test
  // below.
  if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  if (c < U'A' || c > U'Z') {
    const std::u16string unit(1, static_cast<char16_t>(c));
    throw Exception("\"" + text::FromUtf16(unit) +
                    "\" is not a valid drive letter (one character, A-Z only)");
  }
  const char letter = static_cast<char>(c);
  std::optional<std::int64_t> free_bytes;
  // An unmapped letter and a folder whose free space cannot be read both leave free_bytes empty
  // and end in the same exception.
  if (const auto folder = MappedFolder(env, letter)) free_bytes = env.FreeBytes(*folder);
  if (!free_bytes) {
    throw Exception("\"" + std::string(1, letter) + "\" is not a valid drive letter on " +
                    platform::ComputerName());
  }
  return *free_bytes;
}

std::string DriveTypeText(const platform::Env& env, const std::string& root_path) {
  // This starting value is the answer for text that names no drive and for an unmapped letter.
  int kind = platform::kDriveNoRootDir;
  // The bound keeps the cast to char from cutting a wider character down to a letter: U+0143 would
  // become 0x43, which is C.
  if (const auto letter = ExtractDriveLetter(root_path); letter && *letter < 0x80) {
    if (const auto folder = MappedFolder(env, static_cast<char>(*letter))) {
      kind = platform::KindOfFolder(*folder, env.ProcRoot());
    }
  }
  switch (kind) {
    case platform::kDriveNoRootDir:
      return "Root Path Invalid";
    case platform::kDriveRemovable:
      return "Removable Drive";
    case platform::kDriveFixed:
      return "Fixed Drive";
    case platform::kDriveRemote:
      return "Remote (Network) Drive";
    case platform::kDriveCdRom:
      return "CD-ROM Drive";
    case platform::kDriveRamDisk:
      return "RAM Disk";
    default:
      return "Unable to determine drive type";
  }
}

}  // namespace rostermark
