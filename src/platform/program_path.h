// The program's own file path, and the path helpers built on it. Where the program's files are
// is not kept here: the real host (platform/env.h, RealEnv) learns it from
// ResolveOwnExecutable, and everything else asks its Env (Env::Files()). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace rostermark::platform {

// The characters that separate a path's folders: '/' alone on Linux, '\\' and '/' on Windows.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// Full path of the running executable, from /proc/self/exe (on Windows, the system's path of
// the program's module, with its own separators). Throws Exception when unreadable.
std::string ResolveOwnExecutable();

// The folder of a file's path, without a trailing separator: "/" for a file in the root, "."
// for a bare file name.
std::string FolderOfPath(const std::string& path);

// path with its extension (after the last '.' of the file-name part) replaced by new_ext
// (".ini"), or new_ext appended when the file name has no extension.
std::string ChangeFileExt(const std::string& path, const std::string& new_ext);

}  // namespace rostermark::platform
