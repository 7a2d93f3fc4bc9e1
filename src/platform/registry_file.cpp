/*
 * Looks a value up in the list filled when the key was opened; the first matching name decides,
 * and an entry without text throws.
 */
#include "platform/registry_file.h"

#include "platform/error.h"
#include "platform/text.h"

namespace rostermark::platform {

std::string RegistryKey::ReadString(std::string_view name) const {
  for (const auto& [value_name, value] : values_) {
    if (!text::EqualsIgnoreCase(value_name, name)) continue;
    if (!value) throw Exception("Invalid data type for '" + std::string(name) + "'");
    return *value;
  }
  return "";
}

}  // namespace rostermark::platform
