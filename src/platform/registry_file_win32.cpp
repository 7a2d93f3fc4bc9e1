/*
 * Copies the values of a registry key into a RegistryKey at opening, so that later reads need no
 * handle. The key is opened, asked for its number of values and their largest sizes, and then
 * enumerated into two buffers allocated once for those sizes. REG_SZ values are kept as UTF-8
 * text, and other types as a name without text.
 */
#include "platform/registry_file.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace rostermark::platform {
namespace {

// Closes the key on leaving the scope.
class KeyHandle {
 public:
  // Takes ownership: key must be open, since the destructor closes it without a test.
  explicit KeyHandle(HKEY key) : key_(key) {}
  ~KeyHandle() { RegCloseKey(key_); }
  // A copy would close the same handle a second time.
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

std::string Failure(std::string_view key_path, LONG error) {
  std::string message = "Cannot read the registry key HKEY_LOCAL_MACHINE\\";
  message.append(key_path);
  message += ": ";
  message += TrimmedSystemErrorText(static_cast<int>(error));
  return message;
}

// A REG_SZ value's text: the stored bytes as UTF-16, up to the first terminating zero (a value
// written without one ends where its data ends).
std::string TextOf(const std::vector<BYTE>& data, DWORD size) {
  // The division drops an odd last byte: 7 bytes give 3 units.
  std::wstring units(size / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
  if (const auto zero = units.find(L'\0'); zero != std::wstring::npos) units.resize(zero);
  return Utf8Text(units);
}

}  // namespace

std::optional<RegistryKey> RegistryKey::OpenLocalMachine(const HostVariables& /*variables*/,
                                                         std::string_view key_path) {
  HKEY opened = nullptr;
  const LONG open_error =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideText(key_path).c_str(), 0, KEY_QUERY_VALUE, &opened);
  if (open_error == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (open_error != ERROR_SUCCESS) throw Exception(Failure(key_path, open_error));
  // Wrapped only after the error checks, so that the handle is open; from here on, the throws
  // below close it too.
  const KeyHandle key(opened);

  DWORD count = 0, longest_name = 0, largest_data = 0;
  LONG error = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &count, &longest_name, &largest_data, nullptr, nullptr);
  if (error != ERROR_SUCCESS) throw Exception(Failure(key_path, error));

  RegistryKey result;
  // The reported length leaves out the terminating zero, which the enumeration writes as well,
  // hence one more.
  std::vector<wchar_t> name(longest_name + 1);
  std::vector<BYTE> data(largest_data + sizeof(wchar_t));
  for (DWORD index = 0; index < count; ++index) {
    // Both sizes go in as the buffers' capacity and come back as the lengths stored, so they are
    // set anew for each value.
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    error = RegEnumValueW(key.get(), index, name.data(), &name_length, nullptr, &type, data.data(),
                          &data_size);
    if (error == ERROR_NO_MORE_ITEMS) break;  // values removed meanwhile
    if (error != ERROR_SUCCESS) throw Exception(Failure(key_path, error));
    std::optional<std::string> text;
    if (type == REG_SZ) text = TextOf(data, data_size);
    // name_length now excludes the terminating zero, so the view covers the name exactly.
    result.values_.emplace_back(Utf8Text(std::wstring_view(name.data(), name_length)),
                                std::move(text));
  }
  return result;
}

}  // namespace rostermark::platform
