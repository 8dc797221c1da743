/*
 * Shortens a breaking list of steps by replaying ever smaller candidates from the same evening
 * seed and keeping one only when the same rule breaks again. The best list so far always ends with
 * its breaking step, so each success can cut the tail as well. A second pair of functions turns a
 * list into text and back, so that a shortened evening can be run again.
 */
#include "evenings/shrink.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <sstream>

namespace morvika::evenings {
namespace {

// The rule's number and name, which a shorter list must break again.
bool same_rule(const Break& a, const Break& b) {
  return a.rule == b.rule;
}

struct Trial {
  std::optional<Break> found;
  std::vector<std::string> texts;
};

Trial replay(std::uint64_t seed, const std::vector<StepRecord>& steps, const RunOptions& options) {
  // A candidate the simulator itself cannot carry out yields an empty trial, which counts as not
  // breaking, so the search moves on.
  try {
    RunOptions quiet = options;
    quiet.stats = nullptr;  // a replay's steps were counted when the evening first ran
    Evening e(seed, quiet);
    Trial t;
    t.found = e.run(steps);
    t.texts = e.texts();
    return t;
  } catch (const SimulatorFault&) {
    return {};
  }
}

}  // namespace

Shrunk shrink(std::uint64_t seed, const std::vector<StepRecord>& steps, const Break& found, const RunOptions& options,
              std::chrono::seconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  Shrunk best;
  best.steps.assign(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(found.step + 1, steps.size())));
  best.found = found;
  // On success the list is cut after the step that broke this time, which may come earlier than
  // the candidate's last.
  auto fails = [&](const std::vector<StepRecord>& candidate) -> bool {
    ++best.replays;
    Trial t = replay(seed, candidate, options);
    if (!t.found || !same_rule(*t.found, found)) return false;
    best.steps.assign(candidate.begin(), candidate.begin() + static_cast<std::ptrdiff_t>(t.found->step + 1));
    best.found = *t.found;
    best.texts.assign(t.texts.begin(), t.texts.begin() + static_cast<std::ptrdiff_t>(t.found->step + 1));
    return true;
  };
  std::size_t n = 2;
  while (best.steps.size() >= 2) {
    if (std::chrono::steady_clock::now() > deadline) {
      best.finished = false;
      break;
    }
    const std::size_t size = best.steps.size();
    // Rounded up so that n chunks cover the list: 10 steps with n = 2 give chunks of 5, and the
    // scan first drops steps 5 to 8, keeping step 9, then steps 0 to 4.
    const std::size_t chunk = (size + n - 1) / n;
    bool reduced = false;
    // The breaking step itself stays; chunks before it go, the latest first (they are the likeliest to be
    // unneeded, and the list is replayed in order).
    for (std::size_t start = (size - 1) / chunk * chunk;; start -= chunk) {
      if (std::chrono::steady_clock::now() > deadline) break;
      const std::size_t end = std::min(start + chunk, size - 1);
      if (start < end) {
        std::vector<StepRecord> candidate(best.steps.begin(), best.steps.begin() + static_cast<std::ptrdiff_t>(start));
        candidate.insert(candidate.end(), best.steps.begin() + static_cast<std::ptrdiff_t>(end), best.steps.end());
        if (fails(candidate)) {
          reduced = true;
          break;
        }
      }
      // `start` is unsigned and a multiple of `chunk`, so it lands on 0 exactly; stepping below
      // would wrap round.
      if (start == 0) break;
    }
    if (reduced) {
      n = std::max<std::size_t>(2, n - 1);
      continue;
    }
    if (n >= size) break;
    n = std::min(size, n * 2);
  }
  // No candidate replaced the first list, so its texts have yet to be gathered by a replay.
  if (best.texts.empty()) {
    Trial t = replay(seed, best.steps, options);
    best.texts = t.texts;
    if (t.found) best.found = *t.found;
  }
  return best;
}

std::string replay_text(const std::vector<StepRecord>& steps) {
  std::string out;
  for (const auto& s : steps) out += fmt::format("{} {:#x}\n", kind_name(s.kind), s.seed);
  return out;
}

std::vector<StepRecord> parse_replay(const std::string& text) {
  std::vector<StepRecord> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, seed;
    words >> name >> seed;
    auto kind = kind_from_name(name);
    if (!kind) throw SimulatorFault{"bilinmeyen adim: " + name};
    // Base 0 reads the `0x` form `replay_text` writes, so 255 goes out as 0xff and comes back as
    // 255.
    out.push_back({*kind, std::stoull(seed, nullptr, 0)});
  }
  return out;
}

}  // namespace morvika::evenings
