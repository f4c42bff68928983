/*
 * Checks a profile name byte by byte: only ASCII letters, digits, '.', '_' and '-', 1 to 64 bytes,
 * with no leading dot.
 */
#include "platform/speaker_profiles.hpp"

namespace tolva {

bool isProfileName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (char c : name) {
    bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace tolva
