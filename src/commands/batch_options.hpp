#pragma once
// The flags of `batch` beside --locale:
//   --words          each segment of a document line gains its `words`
//   --format FORMAT  json (document lines, the default) or txt (transcripts)

#include <string>
#include <variant>

namespace tolva {

class SubcommandArgs;

enum class BatchFormat { json, txt };

struct BatchOptions {
  bool words = false;
  BatchFormat format = BatchFormat::json;
};

// The options, or the message of the usage failure they make.
std::variant<BatchOptions, std::string> parseBatchOptions(const SubcommandArgs& line);

}  // namespace tolva
