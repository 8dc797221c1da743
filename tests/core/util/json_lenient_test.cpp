#include "util/json_lenient.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace morvika {
namespace {

TEST(JsonAsI64Saturating, ReadsWhateverIsThereAndNeverFails) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string_view json;
    std::int64_t value;
  } cases[] = {
      {"null", 0},
      {"true", 0},
      {"42", 42},
      {"-7", -7},
      {"18446744073709551615", kMax},
      {"3.99", 3},
      {"-3.7", -3},
      {"-1e300", kMin},
      {"1e30", kMax},
      {R"(" 12.9\t")", 12},
      {R"("\u00a012.9\u3000")", 12},
      {R"("-3.7")", -3},
      {R"("1e30")", kMax},
      {R"("abc")", 0},
      {R"("")", 0},
      {R"("nan")", 0},
      {"[1]", 0},
      {R"({"a":1})", 0},
  };
  for (const auto& c : cases) {
    Json v = parse_json(c.json).value();
    EXPECT_EQ(json_as_i64_saturating(&v), c.value) << c.json;
  }
  EXPECT_EQ(json_as_i64_saturating(nullptr), 0);
}

}  // namespace
}  // namespace morvika
