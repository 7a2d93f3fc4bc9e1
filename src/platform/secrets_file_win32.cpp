/*
 * Reads and writes owner-only files by their Windows access lists. OthersMayReadOrWrite holds the
 * rule that both ReadPrivateFile and OpenToOthers apply: no account but the owner, SYSTEM and the
 * Administrators may be granted the rights in kReadOrWrite. ReadPrivateFile applies it to the open
 * handle before it reads any content. WritePrivateFile builds a list that meets the rule, writes a
 * new file under it beside the target and renames that into place, so a failed write leaves the
 * old file as it was.
 */
#include "platform/secrets_file.h"

#include <windows.h>

// aclapi.h needs the types of windows.h first.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/file_access_win32.h"
#include "platform/file_read.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace rostermark::platform {
namespace {

// The rights through which an account could learn or change the secret: its data, or the
// access list and owner (whoever may change those may grant himself the rest).
constexpr ACCESS_MASK kReadOrWrite =
    FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;

std::string ErrorText(DWORD error) { return TrimmedSystemErrorText(static_cast<int>(error)); }

// Lets a unique_ptr release the security descriptors that the system allocates with LocalAlloc.
struct LocalMemory {
  void operator()(void* memory) const { LocalFree(memory); }
};

// A well-known account's identifier (SYSTEM, the Administrators).
std::vector<unsigned char> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  // Starts at the largest size a SID can have and is cut to the real one, since FullControlFor
  // sizes its list by the vector's length.
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
    throw Exception("Cannot name a well-known account: " + ErrorText(GetLastError()));
  }
  sid.resize(size);
  return sid;
}

bool IsTrusted(PSID sid, PSID owner) {
  // Both identifiers are the same for the life of the process, so they are made on the first call
  // and kept. If making one throws, the next call tries again.
  static const auto system = WellKnownSid(WinLocalSystemSid);
  static const auto administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  return (owner != nullptr && EqualSid(sid, owner)) ||
         EqualSid(sid, const_cast<unsigned char*>(system.data())) ||
         EqualSid(sid, const_cast<unsigned char*>(administrators.data()));
}

}  // namespace

bool OthersMayReadOrWrite(const ACL* dacl, PSID owner) {
  // A null list means that no access control applies and everyone has full access. An empty list
  // is the opposite: it grants nothing, so the loop below finds no entry and the answer is false.
  if (dacl == nullptr) return true;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    // An entry that cannot be fetched counts as open to others, so doubt leads to refusal.
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Such an entry is only a pattern for children of a folder and does not govern this object.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    // A denial only takes rights away. It is not set off against the grants either, so a grant to
    // another account counts even where a denial would cancel it.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // Any other kind of entry that grants (object, callback, ...) is not looked into: refused.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    ACCESS_MASK mask = allowed->Mask;
    // An entry may hold generic bits, which share no bit with kReadOrWrite. Mapping turns
    // GENERIC_READ into FILE_GENERIC_READ, which contains FILE_READ_DATA, so that the test below
    // sees it.
    MapGenericMask(&mask, &mapping);
    // Entries that give only lesser rights, such as reading attributes, may name any account.
    if ((mask & kReadOrWrite) == 0) continue;
    // The SID lies inside the entry itself; SidStart is merely its first four bytes.
    if (!IsTrusted(reinterpret_cast<PSID>(&allowed->SidStart), owner)) return true;
  }
  return false;
}

namespace {

// The current process's account, from its token.
std::vector<unsigned char> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw Exception("Cannot read the process's account: " + ErrorText(GetLastError()));
  }
  DWORD size = 0;
  // This first call is expected to fail: with no buffer it only reports the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // Taken before CloseHandle, which may change the last error.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!read) throw Exception("Cannot read the process's account: " + ErrorText(error));
  // The SID pointer leads into buffer, which ends with this function, so the bytes are copied out.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  return std::vector<unsigned char>(static_cast<unsigned char*>(sid),
                                    static_cast<unsigned char*>(sid) + GetLengthSid(sid));
}

// An access list granting full control to each account, and nothing to anyone else.
std::vector<unsigned char> FullControlFor(const std::vector<std::vector<unsigned char>>& sids) {
  DWORD size = sizeof(ACL);
  for (const auto& sid : sids) {
    // ACCESS_ALLOWED_ACE already counts the first DWORD of the SID, so that is taken off: each
    // entry needs 8 bytes plus its SID. For SIDs of 28, 12 and 16 bytes the list takes 8 + 36 + 20
    // + 24 = 88 bytes.
    size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid.size());
  }
  // Rounded up to a multiple of four, as InitializeAcl requires a DWORD-aligned length.
  std::vector<unsigned char> acl((size + 3) & ~3u);
  auto* list = reinterpret_cast<ACL*>(acl.data());
  if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION)) {
    throw Exception("Cannot make an access list: " + ErrorText(GetLastError()));
  }
  for (const auto& sid : sids) {
    if (!AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS,
                             const_cast<unsigned char*>(sid.data()))) {
      throw Exception("Cannot make an access list: " + ErrorText(GetLastError()));
    }
  }
  return acl;
}

}  // namespace

std::string ReadPrivateFile(const std::string& path) {
  // The backup flag opens a folder too, so that it is told apart from a missing file.
  const HANDLE handle =
      CreateFileW(WideText(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // The error is fetched before any text is built, and both not-found codes count as missing: the
  // file itself or a folder on its way.
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      throw Exception("The secrets file " + path + " is missing");
    }
    throw Exception("Cannot open the secrets file " + path + ": " + ErrorText(error));
  }
  // The descriptor owns the handle from here on and closes it.
  const UniqueFd file(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY));
  // Without a descriptor nothing owns the handle yet, so it is closed by hand. After this point a
  // CloseHandle would close it twice.
  if (!file.valid()) {
    CloseHandle(handle);
    throw Exception("Cannot open the secrets file " + path);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    throw Exception("Cannot examine the secrets file " + path + ": " + ErrorText(GetLastError()));
  }
  if (GetFileType(handle) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Exception("The secrets file " + path + " is not a file");
  }
  // The high half is widened before the shift, so a file of 4 GiB (high 1, low 0) gives 4294967296
  // and not 0.
  const auto size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > static_cast<std::uint64_t>(kMaxSecretsBytes)) {
    throw Exception("The secrets file " + path + " is larger than " +
                    std::to_string(kMaxSecretsBytes) + " bytes");
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Needs the READ_CONTROL right asked for at the opening. The owner and dacl pointers lead into
  // descriptor, so held must outlive their use.
  const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    throw Exception("Cannot examine the secrets file " + path + ": " + ErrorText(error));
  }
  const std::unique_ptr<void, LocalMemory> held(descriptor);
  if (OthersMayReadOrWrite(dacl, owner)) {
    throw Exception("The secrets file " + path +
                    " can be read or written by other accounts than its owner, SYSTEM and "
                    "Administrators; refusing to use it (allow its owner only, for instance "
                    "icacls <file> /inheritance:r /grant:r %USERNAME%:F)");
  }
  std::string content;
  // ReadAll reports an errno value, not a Windows error code, so the text comes from
  // generic_category instead of ErrorText.
  if (const int read_error = ReadAll(file.get(), content); read_error != 0) {
    throw Exception("Cannot read the secrets file " + path + ": " +
                    std::generic_category().message(read_error));
  }
  return content;
}

bool NothingAt(const std::string& path) {
  if (GetFileAttributesW(WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  // Any other error, such as a denied access, leaves the question open and gives false.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool OpenToOthers(const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(WideText(path).c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, LocalMemory> held(descriptor);
  // The same rule as in ReadPrivateFile, so a file with a null access list counts as open.
  return OthersMayReadOrWrite(dacl, owner);
}

void WritePrivateFile(const std::string& path, std::string_view content) {
  const auto fail = [&path](DWORD error) {
    throw Exception("Cannot write the private file " + path + ": " + ErrorText(error));
  };
  // The descriptor below only points to this buffer, so it must live until CreateFileW has used
  // it.
  std::vector<unsigned char> acl = FullControlFor(
      {ProcessUser(), WellKnownSid(WinLocalSystemSid), WellKnownSid(WinBuiltinAdministratorsSid)});
  SECURITY_DESCRIPTOR descriptor{};
  // Protected: the folder's inheritable entries do not apply.
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl.data()), FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    fail(GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // A new file made with its access list from the start, then moved over the old one: the
  // content is never readable by others, and an existing file's list does not carry over.
  static std::atomic<unsigned> counter{0};
  const std::wstring target = WideText(path);
  // The name lies in the target's folder, so the move stays on one volume. Process id and counter
  // keep concurrent writers apart: process 1234 makes "<target>.1234.0.new", then
  // "<target>.1234.1.new".
  const std::wstring fresh = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                             std::to_wstring(counter++) + L".new";
  // CREATE_NEW fails if the name is taken, as the access list would not be applied to an existing
  // file. Share mode 0 keeps others from opening it while it is written.
  const HANDLE handle = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(GetLastError());
  DWORD error = ERROR_SUCCESS;
  for (std::size_t written = 0; written < content.size() && error == ERROR_SUCCESS;) {
    const std::size_t left = content.size() - written;
    // WriteFile takes a DWORD length, so content goes in parts of at most 1 GiB: 1.5 GiB takes one
    // full part and one of half that size.
    const DWORD part = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD done = 0;
    if (!WriteFile(handle, content.data() + written, part, &done, nullptr)) error = GetLastError();
    written += done;
  }
  // Closed before the move, because the handle shares no access and would block the rename.
  CloseHandle(handle);
  if (error == ERROR_SUCCESS && !MoveFileExW(fresh.c_str(), target.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    // Reached only after the new file was made, so a failed write or move leaves no partial copy
    // of the secret behind.
    DeleteFileW(fresh.c_str());
    fail(error);
  }
}

}  // namespace rostermark::platform
