// Words that the operating system's and the libraries' English reasons are made of ("No such file or
// directory", "input contains invalid characters", "Permission denied", "os error 2"), for tests that hold a
// text staff read to Turkish. None of them is a Turkish word.
#pragma once

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace morvika::testing {

// The first English word of a library's reason in `text` (matched as a whole word of ASCII letters, in any
// letter case), or an empty text when there is none.
inline std::string english_word_in(std::string_view text) {
  static constexpr std::array<std::string_view, 32> kWords = {
      "no",        "such", "file",     "directory", "invalid", "input",  "contains",   "characters",
      "premature", "end",  "trailing", "range",     "error",   "os",     "permission", "denied",
      "exists",    "too",  "long",     "name",      "refused", "timed",  "connection", "resolve",
      "unknown",   "not",  "the",      "of",        "is",      "cannot", "allocate",   "argument"};
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isalpha(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    // A run of ASCII letters next to a non-ASCII byte is part of a Turkish word ("böyle" reads "b", "yle").
    bool inside_word = (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0x80) ||
                       (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80);
    if (inside_word) continue;
    std::string word(text.substr(start, i - start));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view english : kWords) {
      if (word == english) return word;
    }
  }
  return {};
}

}  // namespace morvika::testing
