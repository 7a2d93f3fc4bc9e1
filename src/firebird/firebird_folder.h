// Where the Firebird 2.5 installation lies: the registry's instance entry, else the
// program-files folder. Looked up afresh on every call; any thread.
#pragma once

#include <string>

namespace rostermark {

inline constexpr char kFirebirdInstancesKey[] =
    "SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

// The installation folder, ending with '/':
//  1. the value "Firebird 2.5" of the instances key (or, when that is empty, "DefaultInstance"),
//     when it contains "Firebird_2_5" in exactly that case and names an existing folder (the
//     32-bit view of the key, below SOFTWARE\WOW6432Node, counts when the plain key is missing);
//  2. else "<program files>/Firebird/Firebird_2_5/" when it exists.
// Throws Exception "A Firebird database server does not appear to be registered in <key>"
// otherwise, and the registry's own Exception for a value that is not a string.
std::string GetFirebirdFolder();

}  // namespace rostermark
