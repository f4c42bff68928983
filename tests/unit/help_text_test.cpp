// The help, the man page and the README document what the command line reads.
#include "app/help_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace tolva {
namespace {

// A file that cannot be opened gives an empty string rather than an error, which is why the caller
// asserts that both documents are non-empty.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A macro naming the source tree's root, under which the man page, the README and src are read.
const std::filesystem::path sourceDir = TOLVA_SOURCE_DIR;

// Each subcommand must appear as "tolva-speech <name>" in the full help, after a star in the man
// page and anywhere in the README. Each of its options must appear in that subcommand's help part,
// between stars in the man page, and in the README.
TEST(HelpText, NamesEverySubcommandOptionAndVariable) {
  const std::string help = fullHelpText();
  const std::string manPage = fileText(sourceDir / "doc" / "tolva-speech.1.scd");
  const std::string readme = fileText(sourceDir / "README.md");
  ASSERT_FALSE(manPage.empty());
  ASSERT_FALSE(readme.empty());
  for (const SubcommandSpec& subcommand : subcommandTable()) {
    std::string name(subcommand.name);
    EXPECT_NE(help.find("tolva-speech " + name), std::string::npos) << name;
    EXPECT_NE(manPage.find("*" + name), std::string::npos) << name << " in the man page";
    EXPECT_NE(readme.find(name), std::string::npos) << name << " in the README";
    std::string part = subcommandHelpText(subcommand);
    for (const OptionSpec& option : subcommand.options) {
      std::string flag(option.name);
      EXPECT_NE(part.find(flag), std::string::npos) << name << " " << flag;
      EXPECT_NE(manPage.find("*" + flag + "*"), std::string::npos) << name << " " << flag << " in the man page";
      EXPECT_NE(readme.find(flag), std::string::npos) << name << " " << flag << " in the README";
    }
  }
  for (const EnvironmentSpec& variable : environmentTable()) {
    std::string name(variable.name);
    EXPECT_NE(help.find(name), std::string::npos) << name;
    // Requiring a newline and tab after the starred name matches only a definition entry, so a
    // passing mention of the variable elsewhere in the man page does not count.
    EXPECT_NE(manPage.find("*" + name + "*\n\t"), std::string::npos) << name << " in the man page's ENVIRONMENT";
  }
}

// A variable that the sources name (as a literal, wherever it is read) is in
// the table, so the help cannot miss a new one.
TEST(HelpText, TheTableHoldsEveryVariableTheSourcesRead) {
  std::set<std::string> documented;
  for (const EnvironmentSpec& variable : environmentTable()) documented.emplace(variable.name);
  // Only double-quoted literals with one of the three prefixes match; group 1 is the name without
  // its quotes.
  const std::regex literal("\"((TOLVA_SPEECH|XDG|PULSE)_[A-Z_]+)\"");
  std::size_t found = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceDir / "src")) {
    // Files under a scripted directory are skipped, so names that only the scripted platform uses
    // need no table entry.
    if (entry.path().string().find("/scripted/") != std::string::npos) continue;
    std::string text = fileText(entry.path());
    for (std::sregex_iterator at(text.begin(), text.end(), literal), end; at != end; ++at) {
      ++found;
      EXPECT_TRUE(documented.contains((*at)[1])) << (*at)[1] << " in " << entry.path();
    }
  }
  // A floor on the matches, so a pattern or directory that finds nothing fails instead of passing
  // with no checks.
  EXPECT_GE(found, 5u);
}

// Every line of the full help has at most 79 characters and no trailing space.
TEST(HelpText, LinesFitAnEightyColumnTerminal) {
  std::istringstream lines(fullHelpText());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_FALSE(line.ends_with(" ")) << line;
  }
}

}  // namespace
}  // namespace tolva
