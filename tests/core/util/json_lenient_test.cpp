/*
 * Fixes how loosely typed JSON is read, one table row per kind of input. The saturating reader
 * turns whatever it gets into an integer, while the other accessors are run side by side over the
 * same member, so each row shows where they differ. Missing members and null are treated alike,
 * and text holding a number is often accepted as that number. Callers rely on these differences,
 * so a changed cell means changed behaviour for incoming data.
 */
#include "util/json_lenient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvika {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
const std::optional<std::int64_t> kNoInt;
const std::optional<double> kNoFloat;
const std::optional<std::string> kNoText;

TEST(JsonAsI64Saturating, ReadsWhateverIsThereAndNeverFails) {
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
    // Kept in a variable because the reader takes a pointer, which has to stay valid during the
    // call.
    Json v = parse_json(c.json).value();
    EXPECT_EQ(json_as_i64_saturating(&v), c.value) << c.json;
  }
  EXPECT_EQ(json_as_i64_saturating(nullptr), 0);
}

// Every accessor over one member "v" of an object; `json` empty means the member is missing.
TEST(LenientAccessors, ReadEachKindOfValueByTheTable) {
  // The integer column is strict: 12.0 and "1.0" give none, and so does 18446744073709551615,
  // which the saturating reader clamps. Surrounding spaces are not trimmed here, so " 5" is no
  // number in any column, though "+5" and "007" are. The text column renders other kinds as JSON,
  // whereas opt_str accepts strings only.
  struct Case {
    std::string_view json;
    std::string str;
    std::optional<std::int64_t> i64;
    double f64;
    // Integers are true unless 0. Strings are true just for "1", "true" and "yes", spelled exactly
    // so; other strings, the empty one too, give false and not the default. Fractions, arrays,
    // objects, null and integers beyond 64-bit signed range fall back to the default.
    bool boolean;  // with the default true
    std::optional<double> opt_f64;
    std::optional<std::string> text;
    std::optional<std::string> opt_str;
  } cases[] = {
      {"", "", kNoInt, 0, true, kNoFloat, kNoText, kNoText},
      {"null", "", kNoInt, 0, true, kNoFloat, kNoText, kNoText},
      {"false", "", kNoInt, 0, false, kNoFloat, "false", kNoText},
      {"true", "", kNoInt, 0, true, kNoFloat, "true", kNoText},
      {"0", "", 0, 0, false, 0.0, "0", kNoText},
      {"5", "", 5, 5, true, 5.0, "5", kNoText},
      {"42", "", 42, 42, true, 42.0, "42", kNoText},
      {"9223372036854775807", "", kMax, 9223372036854775807.0, true, 9223372036854775807.0, "9223372036854775807",
       kNoText},
      {"18446744073709551615", "", kNoInt, 18446744073709551615.0, true, 18446744073709551615.0,
       "18446744073709551615", kNoText},
      {"-1", "", -1, -1, true, -1.0, "-1", kNoText},
      {"12.0", "", kNoInt, 12, true, 12.0, "12.0", kNoText},
      {"1.0", "", kNoInt, 1, true, 1.0, "1.0", kNoText},
      {R"("12")", "12", 12, 12, false, 12.0, "12", "12"},
      {R"("+5")", "+5", 5, 5, false, 5.0, "+5", "+5"},
      {R"("-0")", "-0", 0, -0.0, false, -0.0, "-0", "-0"},
      {R"("007")", "007", 7, 7, false, 7.0, "007", "007"},
      {R"(" 5")", " 5", kNoInt, 0, false, kNoFloat, " 5", " 5"},
      {R"("1.0")", "1.0", kNoInt, 1, false, 1.0, "1.0", "1.0"},
      {R"("+")", "+", kNoInt, 0, false, kNoFloat, "+", "+"},
      {R"("9223372036854775808")", "9223372036854775808", kNoInt, 9223372036854775808.0, false,
       9223372036854775808.0, "9223372036854775808", "9223372036854775808"},
      {R"("3.5")", "3.5", kNoInt, 3.5, false, 3.5, "3.5", "3.5"},
      {R"(" 3.5")", " 3.5", kNoInt, 0, false, kNoFloat, " 3.5", " 3.5"},
      {R"(".5")", ".5", kNoInt, 0.5, false, 0.5, ".5", ".5"},
      {R"("-2.5E-3")", "-2.5E-3", kNoInt, -0.0025, false, -0.0025, "-2.5E-3", "-2.5E-3"},
      {R"("1")", "1", 1, 1, true, 1.0, "1", "1"},
      {R"("yes")", "yes", kNoInt, 0, true, kNoFloat, "yes", "yes"},
      {R"("yes ")", "yes ", kNoInt, 0, false, kNoFloat, "yes ", "yes "},
      {R"("true")", "true", kNoInt, 0, true, kNoFloat, "true", "true"},
      {R"("True")", "True", kNoInt, 0, false, kNoFloat, "True", "True"},
      {R"("YES")", "YES", kNoInt, 0, false, kNoFloat, "YES", "YES"},
      {R"("")", "", kNoInt, 0, false, kNoFloat, "", ""},
      {R"(["a","b"])", "", kNoInt, 0, true, kNoFloat, R"(["a","b"])", kNoText},
      {R"([])", "", kNoInt, 0, true, kNoFloat, "[]", kNoText},
      {R"({"a":1})", "", kNoInt, 0, true, kNoFloat, R"({"a":1})", kNoText},
  };
  for (const auto& c : cases) {
    Json object = Json::object();
    // An empty json text leaves the member out altogether, which is a different case from the row
    // "null" even though both expect the same results.
    if (!c.json.empty()) object["v"] = parse_json(c.json).value();
    const Json* v = json_member(object, "v");
    SCOPED_TRACE(c.json.empty() ? "missing" : std::string(c.json));
    EXPECT_EQ(json_get_str(object, "v"), c.str);
    EXPECT_EQ(json_as_i64(v), c.i64);
    // For "-0" this comparison cannot tell -0.0 from 0, as the two are equal.
    EXPECT_EQ(json_get_f64(object, "v"), c.f64);
    EXPECT_EQ(json_get_bool(object, "v", true), c.boolean);
    EXPECT_EQ(json_opt_f64(v), c.opt_f64);
    EXPECT_EQ(json_text_or_none(v), c.text);
    EXPECT_EQ(json_opt_str(v), c.opt_str);
  }
}

TEST(LenientAccessors, DefaultsFollowTheCallerAndNonObjectsAreMissing) {
  Json object = parse_json(R"({"big":18446744073709551615,"f":1.0,"n":null,"a":[],"z":0})").value();
  // Each name is asked with both defaults. Getting back the one passed in proves that the value
  // was not used; a single default could match by chance. The 0 under "z" is a real value and
  // overrides the default.
  for (const char* name : {"missing", "big", "f", "n", "a"}) {
    EXPECT_FALSE(json_get_bool(object, name, false)) << name;
    EXPECT_TRUE(json_get_bool(object, name, true)) << name;
  }
  EXPECT_FALSE(json_get_bool(object, "z", true));
  Json array = parse_json("[1,2]").value();
  // The name "0" is not taken as an array index: an array has no members, so the accessors return
  // their empty values.
  EXPECT_EQ(json_member(array, "0"), nullptr);
  EXPECT_EQ(json_get_str(array, "0"), "");
  EXPECT_EQ(json_get_f64(array, "0"), 0);

  Json words = parse_json(R"({"i":"inf","m":"-Infinity","n":"NaN"})").value();
  // Words for infinity and NaN are read as numbers, so a caller that needs a finite value has to
  // check for that itself.
  EXPECT_EQ(json_get_f64(words, "i"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(json_get_f64(words, "m"), -std::numeric_limits<double>::infinity());
  // NaN is unequal even to itself, so it needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(json_get_f64(words, "n")));
}

}  // namespace
}  // namespace morvika
