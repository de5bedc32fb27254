#pragma once

// Cuts a narration script into short texts that the speech engine speaks one at a time. The
// cuts decide where the audible joins of a narration fall: after every sentence, at the commas
// of long sentences, and every `maxWords` words of long clauses. Every piece is normalised the
// way the engine's tokenizer normalises text, so it starts upper-case and ends in a mark.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::narration {

struct NarrationChunker {
  // The pieces of the script, in order, none empty. A script of white space only has none; an
  // empty script has the tokenizer's fixed sentence. `maxWords` below 1 counts as 1.
  static std::vector<std::string> chunk(std::string_view script, int maxWords);
};

}  // namespace korvane::narration
