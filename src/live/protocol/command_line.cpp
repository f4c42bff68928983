/*
 * Parses one listen protocol line into a CommandLine variant. Valid UTF-8 goes straight to the
 * JSON parse. Other text is parsed with U+FFFD in place of the bad bytes. If that yields a start
 * with a replay or stream path, the line is parsed again with each bad byte mapped to a
 * private-use character, and the path's original bytes are restored. A start collects its locale,
 * replay, chunkMs, audio options, words and profile, and reads optional members of the wrong JSON
 * type as absent.
 */
#include "live/protocol/command_line.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "live/protocol/command_json.hpp"
#include "live/protocol/start_options.hpp"
#include "locale/trim.hpp"
#include "output/utf8_text.hpp"

namespace tolva {
namespace {

using nlohmann::json;

// A whole number within the signed 64-bit range, however it was written
// (50, 5e1, 50.0), judged on its exact text; anything else gives the default.
std::int64_t chunkMsOf(const CommandJson& command) {
  // Worked values: 50 takes the integer branch; 5e1 is stored as a float whose text "5e1"
  // exactWholeNumber reads as 50; 50.5 gives the default. A value too large for int64 also gives
  // the default.
  auto found = command.value.find("chunkMs");
  if (found == command.value.end()) return defaultChunkMs;
  // The JSON library counts unsigned values as integers too, so they are excluded here and
  // range-checked in the next branch.
  if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
  if (found->is_number_unsigned()) {
    auto value = found->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    }
    return defaultChunkMs;
  }
  // A float whose source text was not kept (chunkMsText absent) falls to the default.
  if (found->is_number_float() && command.chunkMsText) {
    return exactWholeNumber(*command.chunkMsText).value_or(defaultChunkMs);
  }
  return defaultChunkMs;
}

CommandLine parseStart(const CommandJson& parsed) {
  const json& command = parsed.value;
  auto locale = command.find("locale");
  if (locale == command.end() || !locale->is_string()) return command::MissingLocale{};
  StartRequest request;
  request.locale = locale->get<std::string>();
  auto replay = command.find("replay");
  if (replay != command.end() && replay->is_string()) request.replayPath = replay->get<std::string>();
  request.chunkMs = chunkMsOf(parsed);
  auto options = parseStartAudioOptions(command);
  // A bad audio option turns the whole start into BadStart before words and profile are read.
  if (auto* message = std::get_if<std::string>(&options)) return command::BadStart{std::move(*message)};
  auto& audio = std::get<StartAudioOptions>(options);
  request.device = std::move(audio.device);
  request.stream = std::move(audio.stream);
  auto words = command.find("words");
  request.words = words != command.end() && words->is_boolean() && words->get<bool>();
  auto profile = command.find("profile");
  if (profile != command.end() && profile->is_string()) request.profile = profile->get<std::string>();
  return command::Start{std::move(request)};
}

void appendUtf8(std::string& out, UChar32 c) {
  char encoded[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // The unchecked append fits here: the largest value passed in is escapedBytes + 0xFF, which is
  // U+10FFFF, the last code point, and it fits in U8_MAX_LENGTH.
  U8_APPEND_UNSAFE(encoded, length, c);
  out.append(encoded, static_cast<std::size_t>(length));
}

// Each byte of an ill-formed sequence as one private-use character
// U+10FF00 + byte, which survives the parser and maps back to the byte.
// Nothing when the text already holds such characters: they would be
// mistaken for escaped bytes.
constexpr UChar32 escapedBytes = 0x10FF00;

// The range is inclusive, so there is one character for each of the 256 byte values.
bool isEscapedByte(UChar32 c) { return c >= escapedBytes && c <= escapedBytes + 0xFF; }

std::optional<std::string> withBytesEscaped(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  std::string out;
  for (std::int32_t at = 0; at < length;) {
    std::int32_t start = at;
    UChar32 c;
    // On an ill-formed sequence U8_NEXT sets c negative and moves `at` past it. Each byte from
    // start to at is then escaped on its own; a lone 0xE9, for example, becomes U+10FFE9.
    U8_NEXT(bytes, at, length, c);
    if (isEscapedByte(c)) return std::nullopt;
    if (c >= 0) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      continue;
    }
    for (std::int32_t i = start; i < at; ++i) appendUtf8(out, escapedBytes + bytes[i]);
  }
  return out;
}

std::string withBytesRestored(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  std::string out;
  for (std::int32_t at = 0; at < length;) {
    std::int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    // Each escaped character turns back into its one byte, so U+10FFE9 gives 0xE9 again. All other
    // characters are copied as they were encoded.
    if (isEscapedByte(c)) {
      out += static_cast<char>(c - escapedBytes);
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  return out;
}

// A path member of a line that is not UTF-8, with its original bytes.
std::optional<std::string> rawPath(std::string_view text, const char* key) {
  // When the line already holds escape-range characters, or the escaped text is not a JSON object
  // with this key as a string, nothing is returned and the caller keeps the U+FFFD path.
  std::optional<std::string> escaped = withBytesEscaped(text);
  std::optional<CommandJson> parsed = escaped ? parseCommandJson(*escaped) : std::nullopt;
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  auto path = parsed->value.find(key);
  if (path == parsed->value.end() || !path->is_string()) return std::nullopt;
  return withBytesRestored(path->get_ref<const std::string&>());
}

CommandLine parseUtf8CommandLine(std::string_view text) {
  // A line that is empty after trimming is Blank and is never handed to the JSON parser.
  if (text.empty()) return command::Blank{};
  std::optional<CommandJson> parsed = parseCommandJson(text);
  if (!parsed || !parsed->value.is_object()) return command::Malformed{};
  const json& command = parsed->value;
  auto cmd = command.find("cmd");
  if (cmd == command.end() || !cmd->is_string()) return command::Malformed{};
  const auto& name = cmd->get_ref<const std::string&>();
  // Command names match exactly, so "Start" or "STOP" becomes Unknown carrying that name.
  if (name == "start") return parseStart(*parsed);
  if (name == "stop") return command::Stop{};
  if (name == "quit") return command::Quit{};
  return command::Unknown{name};
}

}  // namespace

CommandLine parseCommandLine(std::string_view line) {
  std::string_view text = trimWhitespaceAndNewlines(line);
  if (isValidUtf8(text)) return parseUtf8CommandLine(text);
  // Replacement characters keep the parse working. Only the replay and stream paths are later
  // rebuilt from the raw bytes; the locale and every other string keep U+FFFD.
  CommandLine parsed = parseUtf8CommandLine(withReplacementCharacters(text));
  if (auto* start = std::get_if<command::Start>(&parsed); start && start->request.replayPath) {
    if (auto raw = rawPath(text, "replay")) start->request.replayPath = std::move(raw);
  }
  if (auto* start = std::get_if<command::Start>(&parsed); start && start->request.stream) {
    // Only the stream's path is replaced; the stream's other fields come from the first parse.
    if (auto raw = rawPath(text, "stream")) start->request.stream->path = std::move(*raw);
  }
  return parsed;
}

}  // namespace tolva
