#include "printer/layout_text.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cmath>
#include <cstdint>

#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

// Length in bytes of the character starting at s[i]; an invalid byte stands alone.
std::size_t char_len_at(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  std::size_t n = decode_utf8_at(s, i, cp);
  return n == 0 ? 1 : n;
}

struct Word {
  std::string_view text;
  std::size_t chars = 0;
};

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  std::size_t i = 0;
  std::size_t start = 0;
  std::size_t chars = 0;
  bool in_word = false;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(text, i, cp);
    bool blank = n != 0 && is_unicode_white_space(cp);
    if (n == 0) n = 1;
    if (blank) {
      if (in_word) words.push_back({text.substr(start, i - start), chars});
      in_word = false;
    } else {
      if (!in_word) {
        start = i;
        chars = 0;
        in_word = true;
      }
      ++chars;
    }
    i += n;
  }
  if (in_word) words.push_back({text.substr(start), chars});
  return words;
}

// Rebuilds the text character by character; bytes that are not UTF-8 pass through unchanged.
template <class Map>
std::string map_characters(std::string_view text, Map&& map) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(text, i, cp);
    if (n == 0) {
      out += text[i++];
      continue;
    }
    map(cp, text.substr(i, n), out);
    i += n;
  }
  return out;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += char_len_at(text, i)) ++count;
  return count;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < n && i < text.size(); ++taken) i += char_len_at(text, i);
  return std::string(text.substr(0, i));
}

std::string fit_center(std::string_view text, std::size_t width) {
  std::size_t n = char_count(text);
  if (n >= width) return truncate_chars(text, width);
  std::string out((width - n) / 2, ' ');
  out += text;
  return out;
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  if (width == 0) return {std::string(text)};
  std::vector<std::string> lines;
  std::string current;
  std::size_t current_chars = 0;
  auto close_current = [&] {
    if (current_chars == 0) return;
    lines.push_back(std::move(current));
    current.clear();
    current_chars = 0;
  };
  for (const Word& word : split_words(text)) {
    if (word.chars > width) {
      close_current();
      std::size_t i = 0;
      while (i < word.text.size()) {
        std::string piece = truncate_chars(word.text.substr(i), width);
        i += piece.size();
        lines.push_back(std::move(piece));
      }
      continue;
    }
    if (current_chars != 0 && current_chars + 1 + word.chars <= width) {
      current += ' ';
      current += word.text;
      current_chars += 1 + word.chars;
      continue;
    }
    close_current();
    current.assign(word.text);
    current_chars = word.chars;
  }
  close_current();
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string money_text(double amount) {
  std::int64_t kurus = lira_to_kurus(std::fabs(amount));
  std::string lira = std::to_string(kurus / 100);
  std::string out;
  if (amount < 0 && kurus > 0) out += '-';  // an amount that rounds to nothing has no sign
  for (std::size_t i = 0; i < lira.size(); ++i) {
    if (i != 0 && (lira.size() - i) % 3 == 0) out += '.';
    out += lira[i];
  }
  std::int64_t cents = kurus % 100;
  out += ',';
  out += static_cast<char>('0' + cents / 10);
  out += static_cast<char>('0' + cents % 10);
  return out;
}

std::string report_amount(double lira) {
  return fmt::format("{:.2f} TL", round2(lira) + 0.0);  // + 0.0 turns a negative zero into a zero
}

std::string report_amount_out(double lira) {
  const double amount = round2(lira);
  if (amount == 0.0) return report_amount(0.0);
  // Taking out less than nothing puts it back: the line carries one sign, the one the figure adds with.
  return amount > 0 ? "-" + report_amount(amount) : "+" + report_amount(-amount);
}

std::string upper_tr(std::string_view text) {
  return map_characters(text, [](char32_t cp, std::string_view utf8, std::string& out) {
    if (cp == U'i') {
      append_utf8(out, U'\u0130');
    } else if (cp == U'\u0131') {
      out += 'I';
    } else if (cp < 0x80) {
      out += (cp >= 'a' && cp <= 'z') ? static_cast<char>(cp - 'a' + 'A') : static_cast<char>(cp);
    } else {
      // One character at a time, so that a Turkish or Lithuanian process locale has nothing to act on
      // (its only special rules concern i and the dot above, handled above or needing a neighbour).
      gchar* upper = g_utf8_strup(utf8.data(), static_cast<gssize>(utf8.size()));
      out += upper;
      g_free(upper);
    }
  });
}

std::string lower_text(std::string_view text) {
  return map_characters(text, [](char32_t cp, std::string_view, std::string& out) {
    if (cp < 0x80) {
      out += (cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp);
    } else if (cp == U'\u0130') {
      out += "i\u0307";
    } else {
      append_utf8(out, static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(cp))));
    }
  });
}

}  // namespace morvika::printer
