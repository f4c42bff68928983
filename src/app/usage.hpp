#pragma once

#include <string_view>

namespace tolva {

// Written to standard error when no subcommand is given (626 bytes), compared byte for byte by parents.
extern const std::string_view usageText;

}  // namespace tolva
