// The wmwrite markup: plain text with format directives (@tabs, @margins,
// ...) and inline tags ({tab}, {bold}, {number 42}, ...) turned into the
// bytes of a WordMARC document. docs/wmwrite.md is the manual of the markup.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writer/doc_builder.h"

namespace wmwrite {

struct MarkupError {
  int line = 0;  // 1-based line of the source
  std::string reason;
};

// Markup that is written as given but will not read as it looks, e.g. a
// decimal tab whose text already stands past its stop.
using MarkupWarning = MarkupError;

struct Result {
  wmt::Bytes document;  // valid when ok
  bool ok = false;
  MarkupError error;  // valid when !ok
  std::vector<MarkupWarning> warnings;
};

// Takes the document's bytes in order, a part at a time, as its records are
// made.
using Output = std::function<void(wmt::Bytes&& part)>;

// Translates a whole markup source into a WordMARC document handed to `out`
// as it is made. On an error what `out` was given is no document: drop it.
// Warnings, in the order of their lines, go to `warnings` when it is given.
std::optional<MarkupError> translate(std::string_view source, const Output& out,
                                     std::vector<MarkupWarning>* warnings = nullptr);

// The same, with the whole document in memory.
Result translate(std::string_view source);

}  // namespace wmwrite
