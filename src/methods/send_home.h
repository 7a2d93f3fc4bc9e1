// Sending a database backup home: the newest backup of a folder, made into an upload file named
// for the site, and uploaded to the support server (upload/file_uploader.h).
//
// Every function throws Exception for the failures it names; any thread, no shared state. Two
// calls on one folder at the same time may pick the same upload name: the later copy then fails
// rather than overwrite the file, and the later archive replaces the earlier one whole (both
// hold the same backup), so an upload file is never a mix of the two.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/env.h"

namespace rostermark {

// The full path (DatabasePath, a '/', the entry's name) of the newest backup in DatabasePath:
// a regular file (a link is not followed; folders, FIFOs and devices are skipped) whose
// extension (from its last '.', any letter case) is ".fbk" or ".gbk", or ".zip" when its
// upper-cased name contains "QVDBUP". Among equal write times
// the entry listed first wins. Throws Exception "Cannot locate database file in path" when
// there is none (or no such folder), and "Folder holds a control character" when DatabasePath
// holds one (text::HoldsControlCharacter).
std::string FindNewestBackup(const std::string& DatabasePath);

// Makes the upload file of the newest backup B in DatabasePath, beside B:
// "LOCAL_<LocalNumber>_<B's name with extension .zip>", or, while that name is taken,
// "<B's path without extension>_<n>.zip" for n = 1, 2, ... A backup whose extension is exactly
// ".zip" is copied as it stands; any other is deflated (level 6) into a new archive holding it
// alone. The backup is read through a descriptor opened as the regular file it was found to be;
// the upload file's permission bits are the backup's without those for others, set on its
// descriptor. Returns 0 and sets UploadFile when the file was made, 1 when the backup is no
// longer a regular file or the copy or the archive failed. Throws Exception when there is no backup
// or LocalNumber is missing (from env's settings file).
std::int32_t MakeUploadFile(const platform::Env& env, const std::string& DatabasePath,
                            std::string& UploadFile);

// Progress of an upload: bytes to send (the file's size) and bytes written so far.
using UploadProgress = std::function<void(std::int64_t bytes_to_send, std::int64_t bytes_sent)>;

// Uploads the file to the support server. Throws Exception "Error uploading database: "
// followed by the response's lines (each ending in CR LF; the first 300 bytes of them, then
// "...") when the server did not confirm it,
// or the client's message for a failed exchange or missing support settings. The proxy is
// env's (upload/http_send.h).
void UploadBackup(const platform::Env& env, const std::string& UploadFile,
                  const UploadProgress& progress = {});

}  // namespace rostermark
