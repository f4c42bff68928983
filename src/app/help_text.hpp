#pragma once
// The help: the reference that --help, -h and help print on standard output,
// written from the command table so that it names every subcommand, option
// and environment variable the tool reads. Unlike the usage text, which
// parents compare byte for byte, its wording may change between versions.

#include <string>

#include "app/command_table.hpp"

namespace tolva {

// Every subcommand with its options, the environment and the files.
std::string fullHelpText();

// One subcommand's part.
std::string subcommandHelpText(const SubcommandSpec& subcommand);

// That part alone, with where the full reference is.
std::string subcommandHelpPage(const SubcommandSpec& subcommand);

}  // namespace tolva
