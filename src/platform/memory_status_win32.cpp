/*
 * Copies the system's own memory figures into the portable struct; when the call fails, status
 * stays as it was and the system's error code is returned.
 */
#include "platform/memory_status.h"

#include <windows.h>

namespace rostermark::platform {

int ReadMemoryStatus(MemoryStatusEx& status, const std::string& /*proc_root*/) {
  MEMORYSTATUSEX figures{};
  // The call fails unless dwLength holds the struct's size beforehand.
  figures.dwLength = sizeof figures;
  if (!GlobalMemoryStatusEx(&figures)) return static_cast<int>(GetLastError());
  status.memory_load = figures.dwMemoryLoad;
  status.total_phys = figures.ullTotalPhys;
  status.avail_phys = figures.ullAvailPhys;
  status.total_page_file = figures.ullTotalPageFile;
  status.avail_page_file = figures.ullAvailPageFile;
  status.total_virtual = figures.ullTotalVirtual;
  status.avail_virtual = figures.ullAvailVirtual;
  status.avail_extended_virtual = figures.ullAvailExtendedVirtual;
  return 0;
}

}  // namespace rostermark::platform
