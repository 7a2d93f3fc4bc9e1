// The Win32 backends of the host's facilities, against the system itself: its drives, memory
// figures, the program's own path, the computer's name, its error texts and file identities.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/computer_name.h"
#include "platform/drives.h"
#include "platform/error.h"
#include "platform/file_signature.h"
#include "platform/host_event_log.h"
#include "platform/ini_file.h"
#include "platform/memory_status.h"
#include "platform/program_path.h"
#include "platform/special_folders.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/win32_text.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark::platform {
namespace {

TEST(Win32Drives, SystemDriveIsFixedWithFreeSpace) {
  const auto free = FreeBytes("C:\\");
  const auto total = TotalBytes("C:\\");
  ASSERT_TRUE(free.has_value());
  ASSERT_TRUE(total.has_value());
  EXPECT_GT(*free, 0);
  EXPECT_LE(*free, *total);
  // A folder on the drive is on the same volume as its root.
  EXPECT_EQ(TotalBytes("C:\\windows"), total);
  EXPECT_EQ(KindOfFolder("C:\\", ""), kDriveFixed);
  EXPECT_EQ(KindOfFolder("C:\\windows", ""), kDriveFixed);
}

TEST(Win32Drives, MissingFolderOrDriveHasNoKind) {
  EXPECT_EQ(KindOfFolder("C:\\no\\such\\folder", ""), kDriveNoRootDir);
  // No system maps every letter; of the unmapped ones none has space or a kind.
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if (drives & (1u << (letter - 'A'))) continue;
    const std::string root = std::string(1, letter) + ":\\";
    EXPECT_FALSE(FreeBytes(root).has_value()) << root;
    EXPECT_EQ(KindOfFolder(root, ""), kDriveNoRootDir) << root;
    return;
  }
  GTEST_SKIP() << "every drive letter is in use";
}

TEST(Win32MemoryStatus, FiguresAreTheSystemsAndConsistent) {
  MemoryStatusEx status;
  ASSERT_EQ(ReadMemoryStatus(status, ""), 0);
  EXPECT_GT(status.total_phys, 0u);
  EXPECT_GT(status.avail_phys, 0u);
  EXPECT_LE(status.avail_phys, status.total_phys);
  EXPECT_LE(status.memory_load, 100u);
  EXPECT_GT(status.total_page_file, 0u);
  EXPECT_LE(status.avail_page_file, status.total_page_file);
  // A 64-bit process has terabytes of address space, of which it uses a little.
  EXPECT_GT(status.total_virtual, 1ULL << 40);
  EXPECT_GT(status.avail_virtual, 0u);
  EXPECT_LT(status.avail_virtual, status.total_virtual);
}

TEST(Win32ProgramPath, IsThisProgramsFullPath) {
  const std::string self = ResolveOwnExecutable();
  ASSERT_GT(self.size(), 18u);
  EXPECT_TRUE(text::EqualsIgnoreCase(self.substr(self.size() - 18), "\\test_platform.exe")) << self;
  EXPECT_EQ(self.substr(1, 2), ":\\") << self;  // a drive's full path
  EXPECT_NE(GetFileAttributesW(WideText(self).c_str()), INVALID_FILE_ATTRIBUTES);
  // The helpers take Windows separators.
  EXPECT_EQ(FolderOfPath(self) + self.substr(self.size() - 18), self);
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\prog", ".ini"), "C:\\a.b\\prog.ini");
  EXPECT_EQ(ChangeFileExt("C:\\x\\prog.exe", ".ini"), "C:\\x\\prog.ini");
  EXPECT_EQ(FolderOfPath("C:\\x\\prog.exe"), "C:\\x");
  EXPECT_EQ(FolderOfPath("C:/x/prog.exe"), "C:/x");
}

TEST(Win32SpecialFolders, ProgramFilesIsTheShellsFolder) {
  HostVariables variables;
  variables.program_files = "/opt";  // a Linux host's stand-in, which Windows does not consult
  const std::string folder = GetSpecialFolderPath(variables, kCsidlProgramFiles);
  ASSERT_GT(folder.size(), 3u);
  EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
  EXPECT_NE(folder.back(), '\\');
  const DWORD attributes = GetFileAttributesW(WideText(folder).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_THROW(GetSpecialFolderPath(variables, 0x7F), Exception);
}

TEST(Win32ComputerName, IsTheSystemsNetbiosName) {
  const std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('.'), std::string::npos);
  wchar_t variable[MAX_COMPUTERNAME_LENGTH + 1] = {};
  if (GetEnvironmentVariableW(L"COMPUTERNAME", variable, MAX_COMPUTERNAME_LENGTH + 1) > 0) {
    EXPECT_TRUE(text::EqualsIgnoreCase(name, Utf8Text(variable)));
  }
}

TEST(Win32SystemError, TextsComeFromTheSystem) {
  // The system's words for access denied, whatever the wording of this system's version.
  const std::string denied = SystemErrorText(kErrorAccessDenied);
  EXPECT_NE(denied.find("ccess"), std::string::npos) << denied;
  EXPECT_EQ(OSErrorMessage(kErrorAccessDenied),
            "System Error.  Code: 5.\r\n" + TrimmedSystemErrorText(kErrorAccessDenied));
  const std::string trimmed = TrimmedSystemErrorText(kErrorServiceDoesNotExist);
  ASSERT_FALSE(trimmed.empty());
  EXPECT_NE(trimmed.back(), '.');
  EXPECT_NE(trimmed.back(), '\n');
  EXPECT_EQ(SystemErrorText(0x7FFFFF01), "Unknown error (2147483393)");
}

// With a source name the entry goes to the system's event log, and nothing to standard error;
// without one, or when asked, the debug line goes to standard error.
TEST(Win32EventLog, EntriesGoToTheEventLogUnderTheSource) {
  testing::TestEnv env;
  env.now = [] { return LocalDateTime{2024, 6, 21, 14, 3, 7, 250}; };
  env.variables.event_log.clear();
  const auto capture = [&env](const std::string& source) {
    ::testing::internal::CaptureStderr();
    WriteHostEvent(env, source, 4, "Service Started");
    return ::testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(capture("RostermarkTestSource"), "");
  EXPECT_EQ(capture(""), "4\t6/21/2024 2:03:07 PM\tService Started\n");
  env.variables.event_log = "stderr";
  EXPECT_EQ(capture("RostermarkTestSource"), "4\t6/21/2024 2:03:07 PM\tService Started\n");
}

// Paths are UTF-8 inside the program: a file whose name the ANSI code page cannot spell is
// still found, read and told apart from its rewrite.
TEST(Win32Files, NonAsciiPathsAreReadAndWatched) {
  const testing::ProgramFolder folder(false);
  const std::string path = folder.Folder() + "\\d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80.ini";
  const auto write = [&path](const char* content) {
    FILE* file = _wfopen(WideText(path).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fputs(content, file);
    std::fclose(file);
  };
  write("[S]\r\nk=1\r\n");
  EXPECT_EQ(IniFile(path).ReadString("S", "k", "none"), "1");
  const auto before = SignatureOf(path);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(SignatureOf(path), before);
  Sleep(20);
  write("[S]\r\nk=2\r\n");
  EXPECT_NE(SignatureOf(path), before);
  EXPECT_EQ(IniFile(path).ReadString("S", "k", "none"), "2");
  _wremove(WideText(path).c_str());
  EXPECT_FALSE(SignatureOf(path).has_value());
}

}  // namespace
}  // namespace rostermark::platform
