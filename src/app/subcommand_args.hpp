#pragma once
// One subcommand's arguments, read through its entry in the command table.
//
// Flags are matched exactly, anywhere after the subcommand; only the first
// occurrence of a flag counts. A value flag takes the next argument, whatever
// it looks like, or the text after "=" in the joined form (--format=srt). A
// presence flag is on when any argument equals it. Every argument that the
// subcommand does not read is reported by ignored(), so that a misspelled
// flag is not lost in silence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"

namespace tolva {

struct FlagLookup {
  bool present = false;              // the flag occurs, with or without a value
  std::optional<std::string> value;  // nothing when absent or last
};

struct IgnoredArgument {
  std::string arg;
  std::optional<std::string> suggest;  // the nearest flag of the subcommand
};

class SubcommandArgs {
 public:
  // arguments[0] names a subcommand of the table.
  SubcommandArgs(const SubcommandSpec& subcommand, std::vector<std::string> arguments);

  // Reading a flag that the subcommand's table does not list is a programming
  // error (std::logic_error): the table is what the help documents.
  FlagLookup lookup(std::string_view flag) const;
  std::optional<std::string> value(std::string_view flag) const { return lookup(flag).value; }
  bool has(std::string_view flag) const;

  // The element after the subcommand, unless it begins with "--".
  std::optional<std::string> operand() const;

  // For a subcommand of many operands: every argument after the subcommand
  // that is no flag, no flag's value and does not begin with "--", in order.
  std::vector<std::string> operands() const;

  // Arguments that are neither the subcommand, its operand, one of its flags
  // nor a flag's value, in order.
  std::vector<IgnoredArgument> ignored() const;

  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  const OptionSpec& option(std::string_view flag) const;
  // The index of the first occurrence of `flag`, in either form.
  std::optional<std::size_t> firstOccurrence(std::string_view flag) const;
  // Which arguments are the subcommand, its flags and their values.
  std::vector<bool> flagsRead() const;

  const SubcommandSpec& subcommand_;
  std::vector<std::string> arguments_;
};

// The flag of `options` nearest to `arg` by edit distance, when one is near
// enough to be a likely misspelling.
std::optional<std::string> nearestFlag(std::string_view arg, std::span<const OptionSpec> options);

}  // namespace tolva
