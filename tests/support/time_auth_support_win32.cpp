// The test helpers of time_auth_support.h that reach the host, on Windows: the secrets file's
// access list, and SHA-256 from the older CryptoAPI provider (not the BCrypt one under test).
#include <windows.h>

// wincrypt.h and sddl.h need the types of windows.h first.
#include <sddl.h>
#include <wincrypt.h>

#include <stdexcept>

#include "platform/secrets_file.h"
#include "platform/win32_text.h"
#include "support/time_auth_support.h"

namespace rostermark::testing {

// Mode 0600 (or stricter) is the private file; any bit for group or others becomes a list that
// lets everyone read the file.
void WriteSecretsFile(const ProgramFolder& folder, const std::string& lines, int mode) {
  const std::string path = folder.Folder() + "/RostermarkMonitorService.secrets";
  const std::string content = "[Secrets]\n" + lines;
  if ((mode & 077) == 0) {
    platform::WritePrivateFile(path, content);
    return;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;;FA;;;SY)(A;;FR;;;WD)", SDDL_REVISION_1, &descriptor, nullptr)) {
    throw std::runtime_error("cannot make a security descriptor");
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const std::wstring wide = platform::WideText(path);
  DeleteFileW(wide.c_str());  // an existing file would keep its own list
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  DWORD written = 0;
  const bool ok =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

std::string Sha256Sum(const std::string& bytes) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE digest[32];
  DWORD length = sizeof digest;
  const bool ok =
      CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
      CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
      CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                    static_cast<DWORD>(bytes.size()), 0) &&
      CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == sizeof digest;
  if (hash != 0) CryptDestroyHash(hash);
  if (provider != 0) CryptReleaseContext(provider, 0);
  if (!ok) throw std::runtime_error("the CryptoAPI gave no SHA-256 digest");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const BYTE b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

}  // namespace rostermark::testing
