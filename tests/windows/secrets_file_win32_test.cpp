// The secrets file's access list on Windows: any entry that lets another account than the
// owner, SYSTEM and the Administrators read or write the data (or change the list) has the file
// refused, and a private file grants those three only.
#include <windows.h>

// aclapi.h needs the types of windows.h first.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_access_win32.h"
#include "platform/secrets_file.h"
#include "platform/win32_text.h"
#include "support/error_of.h"
#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

using testing::ErrorOf;

std::vector<unsigned char> Sid(WELL_KNOWN_SID_TYPE type) {
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  const std::string result = Utf8Text(text);
  LocalFree(text);
  return result;
}

struct Entry {
  bool allow;
  std::vector<unsigned char> sid;
  ACCESS_MASK mask;
  BYTE flags;
};

// An access list of the entries, in their order.
std::vector<unsigned char> ListOf(const std::vector<Entry>& entries) {
  std::vector<unsigned char> acl(4096);
  auto* list = reinterpret_cast<ACL*>(acl.data());
  EXPECT_TRUE(InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION));
  for (const Entry& e : entries) {
    auto* sid = const_cast<unsigned char*>(e.sid.data());
    EXPECT_TRUE(e.allow ? AddAccessAllowedAceEx(list, ACL_REVISION, e.flags, e.mask, sid)
                        : AddAccessDeniedAceEx(list, ACL_REVISION, e.flags, e.mask, sid));
  }
  return acl;
}

// The decision itself, on lists made in memory (Wine keeps no access list of a file: see below).
TEST(FileAccessList, EntriesForOthersDecide) {
  const auto owner = Sid(WinCreatorOwnerServerSid);  // any account will do as the owner
  const auto everyone = Sid(WinWorldSid);
  const auto users = Sid(WinBuiltinUsersSid);
  const struct {
    const char* name;
    std::vector<Entry> entries;
    bool others;
  } cases[] = {
      {"empty list", {}, false},
      {"owner, SYSTEM and Administrators",
       {{true, owner, FILE_ALL_ACCESS, 0},
        {true, Sid(WinLocalSystemSid), FILE_ALL_ACCESS, 0},
        {true, Sid(WinBuiltinAdministratorsSid), GENERIC_ALL, 0}},
       false},
      {"everyone may read", {{true, everyone, FILE_GENERIC_READ, 0}}, true},
      {"users may read through a generic right", {{true, users, GENERIC_READ, 0}}, true},
      {"users may write through a generic right", {{true, users, GENERIC_WRITE, 0}}, true},
      {"users may append", {{true, users, FILE_APPEND_DATA, 0}}, true},
      {"users may change the list", {{true, users, WRITE_DAC, 0}}, true},
      {"users may take it over", {{true, users, WRITE_OWNER, 0}}, true},
      {"everyone may see attributes only",
       {{true, everyone, FILE_READ_ATTRIBUTES | FILE_READ_EA | READ_CONTROL | SYNCHRONIZE, 0}},
       false},
      {"everyone is denied", {{false, everyone, FILE_ALL_ACCESS, 0}}, false},
      {"for children only", {{true, everyone, FILE_ALL_ACCESS, INHERIT_ONLY_ACE}}, false},
      {"inherited from the folder", {{true, users, FILE_GENERIC_READ, INHERITED_ACE}}, true},
  };
  for (const auto& c : cases) {
    const auto list = ListOf(c.entries);
    EXPECT_EQ(OthersMayReadOrWrite(reinterpret_cast<const ACL*>(list.data()),
                                   const_cast<unsigned char*>(owner.data())),
              c.others)
        << c.name;
  }
  EXPECT_TRUE(OthersMayReadOrWrite(nullptr, const_cast<unsigned char*>(owner.data())));
  // Without an owner the owner's entry is someone else's.
  const auto owner_only = ListOf({{true, owner, FILE_GENERIC_READ, 0}});
  EXPECT_TRUE(OthersMayReadOrWrite(reinterpret_cast<const ACL*>(owner_only.data()), nullptr));
}

// The access list that the system reports for path: one "SID:mask" per granting entry.
std::vector<std::string> GrantsOf(const std::string& path, std::string& owner) {
  PSID owner_sid = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> grants;
  const DWORD error = GetNamedSecurityInfoW(WideText(path).c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner_sid, nullptr, &dacl, nullptr, &descriptor);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  if (error != ERROR_SUCCESS) return grants;
  owner = SidText(owner_sid);
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    grants.push_back(SidText(reinterpret_cast<PSID>(&allowed->SidStart)) + ":" +
                     std::to_string(allowed->Mask));
  }
  LocalFree(descriptor);
  return grants;
}

// Creates path with the access list given at its creation (nullptr: none at all). Wine keeps
// no access list for a file, but it does turn the one given at creation into the file's mode,
// and reports the list back from the mode (the owner; everyone for the others' bits): so a
// file made this way is refused or accepted alike on Windows and under Wine.
void CreateWithList(const std::string& path, const std::vector<Entry>* entries) {
  std::vector<unsigned char> list;
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  if (entries != nullptr) list = ListOf(*entries);
  ASSERT_TRUE(SetSecurityDescriptorDacl(
      &descriptor, TRUE, entries != nullptr ? reinterpret_cast<ACL*>(list.data()) : nullptr,
      FALSE));
  ASSERT_TRUE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // An existing file would keep its own list: the new one is made afresh.
  DeleteFileW(WideText(path).c_str());
  const HANDLE file = CreateFileW(WideText(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "[Secrets]\n", 10, &written, nullptr));
  CloseHandle(file);
}

std::vector<unsigned char> ProcessUserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char buffer[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return std::vector<unsigned char>(static_cast<unsigned char*>(sid),
                                    static_cast<unsigned char*>(sid) + GetLengthSid(sid));
}

TEST(SecretsFileAcl, PrivateFileGrantsOwnerSystemAndAdministratorsOnly) {
  const testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  WritePrivateFile(path, "[Secrets]\nLeadingSalt=pepper\n");
  std::string owner;
  const auto grants = GrantsOf(path, owner);
  const auto me = ProcessUserSid();
  EXPECT_EQ(owner, SidText(const_cast<unsigned char*>(me.data())));
  const std::string full = ":" + std::to_string(FILE_ALL_ACCESS);
  EXPECT_NE(std::find(grants.begin(), grants.end(), owner + full), grants.end());
  for (const std::string& grant : grants) {
    EXPECT_TRUE(grant == owner + full || grant == "S-1-5-18" + full ||
                grant == "S-1-5-32-544" + full)
        << grant;
  }
  EXPECT_EQ(ReadPrivateFile(path), "[Secrets]\nLeadingSalt=pepper\n");
}

TEST(SecretsFileAcl, FileThatOthersMayReadIsRefusedUntilWrittenPrivate) {
  const testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  const auto me = ProcessUserSid();
  const std::vector<Entry> owner_only = {{true, me, FILE_ALL_ACCESS, 0}};
  const std::vector<Entry> everyone_reads = {{true, me, FILE_ALL_ACCESS, 0},
                                             {true, Sid(WinWorldSid), FILE_GENERIC_READ, 0}};
  const struct {
    const char* name;
    const std::vector<Entry>* entries;
    bool refused;
  } cases[] = {{"owner only", &owner_only, false},
               {"everyone may read", &everyone_reads, true},
               {"no list at all", nullptr, true}};
  for (const auto& c : cases) {
    CreateWithList(path, c.entries);
    const std::string message = ErrorOf([&] { ReadPrivateFile(path); });
    EXPECT_EQ(OpenToOthers(path), c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(message.find("The secrets file " + path +
                             " can be read or written by other accounts than its owner, SYSTEM "
                             "and Administrators; refusing to use it"),
                0u)
          << c.name << ": " << message;
    } else {
      EXPECT_EQ(message, "(no error)") << c.name;
    }
  }
  // Written again, the file is private whatever it was before.
  WritePrivateFile(path, "[Secrets]\nA=1\n");
  EXPECT_EQ(ReadPrivateFile(path), "[Secrets]\nA=1\n");
}

}  // namespace
}  // namespace rostermark::platform
