// The audio options of a start line: device, stream and a raw format.
#include <gtest/gtest.h>

#include "live/protocol/command_line.hpp"

namespace tolva {
namespace {

// On a line that is not a start command, the failure is recorded and a default request is
// returned, so the caller's later checks still run.
StartRequest parsedStart(const std::string& line) {
  CommandLine parsed = parseCommandLine(line);
  const auto* start = std::get_if<command::Start>(&parsed);
  EXPECT_NE(start, nullptr) << line;
  return start ? start->request : StartRequest{};
}

TEST(StartAudioOptions, DeviceAndStreamAreTaken) {
  struct Case {
    std::string line;
    std::optional<std::string> device;
    std::optional<AudioStreamRequest> stream;
  };
  const RawPcmFormat s16{RawSampleFormat::s16le, 16000, 1};
  const RawPcmFormat f32{RawSampleFormat::f32le, 48000, 2};
  // A device that is not a string is ignored, not refused. A stream with no format carries no raw
  // format. A null stream is taken as no stream, even with a bad format beside it. replay set to
  // false does not clash with stream.
  const Case cases[] = {
      {R"({"cmd":"start","locale":"de-DE"})", std::nullopt, std::nullopt},
      {R"({"cmd":"start","locale":"de-DE","device":"usb-mic"})", "usb-mic", std::nullopt},
      {R"({"cmd":"start","locale":"de-DE","device":7})", std::nullopt, std::nullopt},
      {R"({"cmd":"start","locale":"de-DE","stream":"a.fifo"})", std::nullopt, AudioStreamRequest{"a.fifo", {}}},
      {R"({"cmd":"start","locale":"de-DE","stream":"a.fifo","format":"s16le","rate":16000,"channels":1})", std::nullopt,
       AudioStreamRequest{"a.fifo", s16}},
      {R"({"cmd":"start","locale":"de-DE","stream":"a","format":"f32le","rate":48000,"channels":2,"device":"m"})", "m",
       AudioStreamRequest{"a", f32}},
      {R"({"cmd":"start","locale":"de-DE","stream":null,"format":"mp3"})", std::nullopt, std::nullopt},
      {R"({"cmd":"start","locale":"de-DE","stream":"a","replay":false})", std::nullopt, AudioStreamRequest{"a", {}}},
  };
  for (const auto& [line, device, stream] : cases) {
    StartRequest request = parsedStart(line);
    EXPECT_EQ(request.device, device) << line;
    EXPECT_EQ(request.stream, stream) << line;
  }
}

TEST(StartAudioOptions, UnusableOnesRefuseTheStart) {
  // One message covers every bad rate or channel count: missing, given as a string, negative,
  // above 768000, zero, or a number far past 64.
  const std::string needs = "a raw `format` needs a `rate` from 1 to 768000 and `channels` from 1 to 64";
  // Format names are case-sensitive, and a null format is refused when a stream is given. A string
  // replay together with stream is refused as both being present.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"start","locale":"x","stream":"a","replay":"b"})",
       "`start` takes either `replay` or `stream`, not both"},
      {R"({"cmd":"start","locale":"x","stream":"a","format":"S16LE","rate":1,"channels":1})",
       "`format` must be s16le or f32le"},
      {R"({"cmd":"start","locale":"x","stream":"a","format":null})", "`format` must be s16le or f32le"},
      {R"({"cmd":"start","locale":"x","stream":"a","format":"s16le","rate":16000})", needs},
      {R"({"cmd":"start","locale":"x","stream":"a","format":"s16le","rate":"16000","channels":1})", needs},
      {R"({"cmd":"start","locale":"x","stream":"a","format":"s16le","rate":-1,"channels":1})", needs},
      {R"({"cmd":"start","locale":"x","stream":"a","format":"s16le","rate":768001,"channels":1})", needs},
      {R"({"cmd":"start","locale":"x","stream":"a","format":"s16le","rate":1,"channels":0})", needs},
      {R"({"cmd":"start","locale":"x","stream":"a","format":"s16le","rate":1,"channels":18446744073709551615})", needs},
  };
  for (const auto& [line, message] : cases) {
    CommandLine parsed = parseCommandLine(line);
    const auto* bad = std::get_if<command::BadStart>(&parsed);
    ASSERT_NE(bad, nullptr) << line;
    EXPECT_EQ(bad->message, message) << line;
  }
  // The locale is judged first, as for any start.
  EXPECT_TRUE(
      std::holds_alternative<command::MissingLocale>(parseCommandLine(R"({"cmd":"start","stream":"a","replay":"b"})")));
}

// Any string is kept as given, even one that climbs out of a directory, because the parser does
// not check profile names. Booleans and null give no profile.
TEST(StartProfile, OnlyAStringNamesAProfile) {
  struct Case {
    std::string line;
    std::optional<std::string> profile;
  };
  const Case cases[] = {
      {R"({"cmd":"start","locale":"en-US"})", std::nullopt},
      {R"({"cmd":"start","locale":"en-US","profile":"alice"})", "alice"},
      {R"({"cmd":"start","locale":"en-US","profile":"../x"})", "../x"},
      {R"({"cmd":"start","locale":"en-US","profile":true})", std::nullopt},
      {R"({"cmd":"start","locale":"en-US","profile":null})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parsedStart(c.line).profile, c.profile) << c.line;
}

// The byte \xE9 is not valid UTF-8 on its own, yet it must reach the stream path unchanged.
TEST(StartAudioOptions, AStreamPathKeepsBytesThatAreNotUtf8) {
  StartRequest request = parsedStart("{\"cmd\":\"start\",\"locale\":\"de-DE\",\"stream\":\"/tmp/caf\xE9.fifo\"}");
  ASSERT_TRUE(request.stream);
  EXPECT_EQ(request.stream->path, "/tmp/caf\xE9.fifo");
}

}  // namespace
}  // namespace tolva
