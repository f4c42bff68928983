#pragma once
// The entry point of the tool, shared by the shipped binary and the test
// executable; each passes its own platform.

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace tolva {

// Records processStart and args, dispatches, and ends the process.
[[noreturn]] void run(int argc, char** argv, const PlatformProvider& platform);

// Whether the process's arguments name no locale, so that a command runs on
// its default one (the user's, or the built-in de-DE).
bool localeWasDefaulted();

}  // namespace tolva
