// Sets (or unsets) an environment variable for the life of the object and restores the old
// value afterwards. Tests only; not for use while other threads read the environment. Names and
// values are ASCII on Windows.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>

namespace rostermark::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) const {
#ifdef _WIN32
    // The process's environment block, which the program reads, and the C runtime's copy.
    const std::wstring name(name_.begin(), name_.end());
    const std::wstring text = value ? std::wstring(value->begin(), value->end()) : L"";
    SetEnvironmentVariableW(name.c_str(), value ? text.c_str() : nullptr);
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace rostermark::testing
