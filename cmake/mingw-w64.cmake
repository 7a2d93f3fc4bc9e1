# Cross-building the Windows program with Debian's mingw-w64 (the POSIX-threads compilers):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Everything is linked statically (libgcc, libstdc++, winpthreads, zlib), so the executables
# import nothing but the system's own DLLs and run from any folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RM_MINGW_PREFIX}-windres)

# Libraries and headers only from the cross root, programs only from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 7 is the oldest system the program's calls need (BCrypt, the event log, the
# registry); wide-character calls throughout.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DUNICODE -D_UNICODE")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DUNICODE -D_UNICODE")
