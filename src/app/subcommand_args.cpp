/*
 * Answers questions about one subcommand's argument vector, where arguments[0] is the subcommand
 * name, by scanning the vector again on each call; nothing is cached. lookup, has and operand read
 * single flags or the operand. flagsRead marks the positions that the table's options use, and
 * operands and ignored build on it. ignored attaches nearestFlag's suggestion, which tries the
 * alias table first and then edit distance against the subcommand's options.
 */
#include "app/subcommand_args.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace tolva {
namespace {

// "--format" and "--format=srt" both match, but "--formats" does not, because the character after
// the flag must be '='.
bool isOccurrence(const std::string& argument, std::string_view flag) {
  return argument == flag ||
         (argument.size() > flag.size() && argument.starts_with(flag) && argument[flag.size()] == '=');
}

// Optimal string alignment distance: insertions, deletions, substitutions and
// swaps of neighbours each count one.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // The table is (|a|+1) by (|b|+1). The first row and column hold the cost of building a prefix
  // from nothing.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  std::iota(d[0].begin(), d[0].end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // An adjacent swap costs one, so "--fromat" against "--format" gives 1 rather than 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Words users bring from other tools, far from ours by spelling.
struct Alias {
  std::string_view said;
  std::string_view meant;
};
// These are checked before edit distance, and only when the flag they mean is one of the
// subcommand's options.
constexpr Alias aliases[] = {{"--lang", "--locale"}, {"--language", "--locale"}, {"-l", "--locale"},
                             {"-o", "--output"},     {"--out", "--output"},      {"-f", "--format"}};

}  // namespace

SubcommandArgs::SubcommandArgs(const SubcommandSpec& subcommand, std::vector<std::string> arguments)
    : subcommand_(subcommand), arguments_(std::move(arguments)) {}

const OptionSpec& SubcommandArgs::option(std::string_view flag) const {
  for (const OptionSpec& spec : subcommand_.options) {
    if (spec.name == flag) return spec;
  }
  throw std::logic_error(std::string(subcommand_.name) + " reads " + std::string(flag) +
                         ", which its table does not list");
}

std::optional<std::size_t> SubcommandArgs::firstOccurrence(std::string_view flag) const {
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (isOccurrence(arguments_[i], flag)) return i;
  }
  return std::nullopt;
}

FlagLookup SubcommandArgs::lookup(std::string_view flag) const {
  // Called only for its check, which throws std::logic_error for a flag missing from the table;
  // the result is discarded.
  option(flag);
  auto at = firstOccurrence(flag);
  if (!at) return {};
  const std::string& found = arguments_[*at];
  // "--format=srt" gives "srt" and "--format=" gives an empty value. In the separate form the next
  // argument is taken whatever it is, so "--format --words" gives "--words".
  if (found.size() > flag.size()) return {true, found.substr(flag.size() + 1)};
  if (*at + 1 == arguments_.size()) return {true, std::nullopt};
  return {true, arguments_[*at + 1]};
}

bool SubcommandArgs::has(std::string_view flag) const {
  option(flag);
  // Only an exact match counts, so "--auto-install=yes" does not. An argument that another flag
  // consumed as its value, as in "--locale --auto-install", does count.
  return std::find(arguments_.begin(), arguments_.end(), flag) != arguments_.end();
}

std::optional<std::string> SubcommandArgs::operand() const {
  // Only the prefix "--" is excluded, so "-" or "-x" at position 1 is an operand.
  if (arguments_.size() < 2 || arguments_[1].starts_with("--")) return std::nullopt;
  return arguments_[1];
}

std::vector<bool> SubcommandArgs::flagsRead() const {
  std::vector<bool> read(arguments_.size(), false);
  // Position 0, the subcommand name, is always read.
  if (!read.empty()) read[0] = true;
  for (const OptionSpec& spec : subcommand_.options) {
    // Presence flags mark every equal argument. Value flags mark only their first occurrence and,
    // in the separate form, the argument after it, so a repeated value flag and its value show up
    // in ignored().
    if (spec.value.empty()) {
      for (std::size_t i = 0; i < arguments_.size(); ++i) read[i] = read[i] || arguments_[i] == spec.name;
    } else if (auto at = firstOccurrence(spec.name)) {
      read[*at] = true;
      if (arguments_[*at] == spec.name && *at + 1 < arguments_.size()) read[*at + 1] = true;
    }
  }
  return read;
}

std::vector<std::string> SubcommandArgs::operands() const {
  std::vector<bool> read = flagsRead();
  std::vector<std::string> out;
  for (std::size_t i = 1; i < arguments_.size(); ++i) {
    // For "batch a.wav --format txt b.wav -", the value "txt" is read, which leaves a.wav, b.wav
    // and -.
    if (!read[i] && !arguments_[i].starts_with("--")) out.push_back(arguments_[i]);
  }
  return out;
}

std::vector<IgnoredArgument> SubcommandArgs::ignored() const {
  std::vector<bool> read = flagsRead();
  for (std::size_t i = 1; i < arguments_.size(); ++i) {
    // For a single-operand subcommand only position 1 counts, and only when the table declares
    // operands and operand() finds one. For a many-operand subcommand, anything not starting with
    // "--" counts.
    bool isOperand = subcommand_.manyOperands ? !arguments_[i].starts_with("--")
                                              : i == 1 && !subcommand_.operands.empty() && operand();
    read[i] = read[i] || isOperand;
  }
  std::vector<IgnoredArgument> out;
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (!read[i]) out.push_back({arguments_[i], nearestFlag(arguments_[i], subcommand_.options)});
  }
  return out;
}

std::optional<std::string> nearestFlag(std::string_view arg, std::span<const OptionSpec> options) {
  // Only dash-led arguments get a suggestion, compared by the part before any '='.
  if (!arg.starts_with("-")) return std::nullopt;
  std::string_view name = arg.substr(0, arg.find('='));
  auto known = [&](std::string_view flag) {
    return std::any_of(options.begin(), options.end(), [&](const OptionSpec& spec) { return spec.name == flag; });
  };
  for (const Alias& alias : aliases) {
    if (alias.said == name && known(alias.meant)) return std::string(alias.meant);
  }
  const OptionSpec* best = nullptr;
  std::size_t bestDistance = 0;
  for (const OptionSpec& spec : options) {
    std::size_t distance = editDistance(name, spec.name);
    // The comparison is strict, so a tie keeps the option that comes earlier in the table.
    if (!best || distance < bestDistance) best = &spec, bestDistance = distance;
  }
  // A repeated flag of our own is ignored for being repeated, not misspelled.
  if (!best || bestDistance == 0) return std::nullopt;
  // About a third of the word may be wrong: --fromat, --max-segmnet, --word.
  std::size_t letters = name.size() > 2 ? name.size() - 2 : name.size();
  // The two leading characters are not counted, and the limit is at least 2. "--fromat" has 6
  // letters, which gives a limit of 2, so its distance of 1 suggests --format. "--max-segmnet" has
  // 11 letters, which gives a limit of 3.
  if (bestDistance > std::max<std::size_t>(2, letters / 3)) return std::nullopt;
  return std::string(best->name);
}

}  // namespace tolva
