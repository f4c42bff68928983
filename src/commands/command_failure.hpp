#pragma once
// A failure of a one-shot command as a value: the code, message and detail of
// its error document. Work that a batch repeats throws it, so that one bad
// file costs one error line; a single command ends the process with it.

#include <optional>
#include <stdexcept>
#include <string>

#include "output/emit.hpp"

namespace tolva {

struct CommandFailure : std::runtime_error {
  CommandFailure(std::string code, std::string message, std::optional<std::string> detail = std::nullopt)
      : std::runtime_error(message), code(std::move(code)), message(std::move(message)), detail(std::move(detail)) {}

  std::string code;
  std::string message;
  std::optional<std::string> detail;
};

[[noreturn]] inline void fail(const CommandFailure& failure) { fail(failure.code, failure.message, failure.detail); }

}  // namespace tolva
