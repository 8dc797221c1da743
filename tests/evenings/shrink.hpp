// The shortest list of steps that still breaks the same rule: chunks of the list are dropped, each candidate
// replayed from a fresh home, as long as the rule still breaks (the delta-debugging of Zeller and
// Hildebrandt, with the list cut after its breaking step each time).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "evenings/evening.hpp"

namespace morvika::evenings {

struct Shrunk {
  std::vector<StepRecord> steps;  // ending with the breaking step
  Break found;                    // as the shortest list breaks
  std::vector<std::string> texts;  // what each of its steps did
  int replays = 0;
  bool finished = true;  // false: the time ran out before no chunk could go
};

Shrunk shrink(std::uint64_t seed, const std::vector<StepRecord>& steps, const Break& found, const RunOptions& options,
              std::chrono::seconds budget);

// A list as `kind seed` lines, the form --replay reads.
std::string replay_text(const std::vector<StepRecord>& steps);
std::vector<StepRecord> parse_replay(const std::string& text);

}  // namespace morvika::evenings
