#include "util/json.hpp"

#include <gtest/gtest.h>

namespace morvika {
namespace {

std::string nested(std::size_t levels, std::string_view open, std::string_view close, std::string_view inner = "1") {
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < levels; ++i) out += close;
  return out;
}

// A request nested tens of thousands of levels is refused without building it: what is built afterwards
// (answers, logs, copies) walks a value recursively and would run out of stack on it.
TEST(RequestJson, NestingBeyondTheBoundIsRefusedWhateverItsDepth) {
  const std::string refusal = "istek çok derin iç içe (en fazla 64 düzey)";
  struct Case {
    std::string text;
    std::string answer;  // the compact value, or the error
  } cases[] = {
      {nested(64, "[", "]"), nested(64, "[", "]")},
      {nested(65, "[", "]"), refusal},
      {nested(63, R"({"a":)", "}", R"({"b":2})"), nested(63, R"({"a":)", "}", R"({"b":2})")},
      {nested(64, R"({"a":)", "}", R"({"b":2})"), refusal},
      {nested(30'000, "[", "]"), refusal},
      {nested(30'000, R"({"x":)", "}"), refusal},
      {R"({"a":1,"a":2,"b":[true,null]})", R"({"a":2,"b":[true,null]})"},
      // Malformed, deep or not: where, in Turkish (staff and the page read it).
      {std::string(30'000, '['), "metin 30001. baytta yarıda bitti"},
      {"{\"a\":", "metin 6. baytta yarıda bitti"},
      {"NaN", "1. baytta beklenmeyen"},
      // Well-formed, but beyond any double: named in Turkish, escaped and cut.
      {R"({"a":-1e999})", "sayı sınır dışında: -1e999"},
      {"[1" + std::string(400, '0') + "e999]", "sayı sınır dışında: 1" + std::string(199, '0') + "…"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_request_json(c.text);
    std::string got = parsed ? to_text(*parsed) : parsed.error().chain();
    EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.text.substr(0, 40);
  }
}

// Below the bound a value is built whole; what lies deeper is left out with a null in its place, so that the
// rest of the document (the call's name and key around deep arguments) can still be read.
TEST(RequestJson, WhatLiesDeeperIsLeftOutAndTheRestKept) {
  auto parsed = parse_json_within(R"({"cmd":"x","args":)" + nested(30'000, "[", "]") + R"(,"key":"k"})", 2);
  ASSERT_TRUE(parsed) << parsed.error().chain();
  EXPECT_TRUE(parsed->too_deep);
  EXPECT_EQ(to_text(parsed->value), R"({"args":[null],"cmd":"x","key":"k"})");

  auto shallow = parse_json_within(R"({"cmd":"x","args":{"a":[1]}})", 3);
  ASSERT_TRUE(shallow);
  EXPECT_FALSE(shallow->too_deep);
  EXPECT_EQ(to_text(shallow->value), R"({"args":{"a":[1]},"cmd":"x"})");
}

}  // namespace
}  // namespace morvika
