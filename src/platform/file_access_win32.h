// Who may read or write a file, by its access list: for the Win32 backend of the secrets file
// (secrets_file_win32.cpp) and its tests. Windows only. Pure; any thread.
#pragma once

#include <windows.h>

namespace rostermark::platform {

// True when an entry of the access list lets an account other than owner, SYSTEM and the
// Administrators read or write the file's data, or change its access list or owner (whoever
// may, can grant himself the rest); generic rights count as the file rights they stand for.
// No list at all (nullptr) grants everyone everything. Entries that deny, or that only pass on
// to the children of a folder, give nothing; any other kind of granting entry (object,
// callback, ...) is not looked into and counts as granting others. owner may be nullptr (no
// owner: only SYSTEM and the Administrators are trusted).
bool OthersMayReadOrWrite(const ACL* dacl, PSID owner);

}  // namespace rostermark::platform
