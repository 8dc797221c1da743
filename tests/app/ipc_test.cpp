#include "ipc.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "dispatch/registry.hpp"

namespace morvika::app {
namespace {

std::string show(const CommandAnswer& a) {
  return a ? "ok " + to_text(*a) : "err " + a.error();
}

class Ipc : public ::testing::Test {
 protected:
  std::string call(std::string_view window, std::string cmd, bool local = true) {
    auto [slot, future] = answer_future();
    route_call(table, acl, ctx, {window, local}, std::move(cmd), Json::object(), std::move(slot));
    return show(future.get());
  }

  AppContext ctx;
  CommandTable table = build_command_table();
  Acl acl = compiled_acl().value();
};

TEST_F(Ipc, ApplicationCommandsReachTheDispatcherFromEitherWindow) {
  for (auto window : {"main", "splashscreen", "baska"}) {
    EXPECT_EQ(call(window, "updater_active"), "ok true") << window;
    EXPECT_EQ(call(window, "pos_list_tables_yok"), "err Command pos_list_tables_yok not found") << window;
  }
  EXPECT_EQ(call("main", "updater_active", false), "ok true");
}

TEST_F(Ipc, ShellCommandsPassTheCapabilityListFirst) {
  EXPECT_EQ(call("main", "plugin:app|version"), R"(ok "0.9.2")");
  EXPECT_EQ(call("main", "plugin:app|name"), R"(ok "Zelvano Morvika")");
  EXPECT_EQ(call("splashscreen", "plugin:app|version"), "err Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(call("main", "plugin:app|\u202eversion\x1b"), R"(err Command plugin:app|\u202eversion\u001b not allowed by ACL)");
  EXPECT_EQ(call("main", "plugin:window|set_title"), "err Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(call("main", "plugin:updater|check", false), "err Command plugin:updater|check not allowed by ACL");
  // Granted and carried, but this context has no updater.
  EXPECT_EQ(call("main", "plugin:updater|check"), "err guncelleyici yok");
  // Granted, but the plugin is not carried by this program.
  EXPECT_EQ(call("main", "plugin:opener|reveal_item_in_dir"), "err Command plugin:opener|reveal_item_in_dir not found");
}

TEST(PageMessage, ReadsTheWindowsMessageAndChecksItsKey) {
  auto m = parse_page_message(
      R"({"cmd":"pos_get_session","args":{"sessionId":4,"sessionId":5},"key":"ab12","page":"0f9e","id":7})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->cmd, "pos_get_session");
  EXPECT_EQ(to_text(std::get<Json>(m->args)), R"({"sessionId":5})");
  EXPECT_TRUE(invocation_key_matches("ab12", m->key));
  EXPECT_EQ(m->page, "0f9e");
  EXPECT_EQ(m->id, 7);

  auto no_args = parse_page_message(R"({"cmd":"has_config","key":"ab12","page":"a","id":9007199254740991})");
  ASSERT_TRUE(no_args.has_value());
  EXPECT_EQ(to_text(std::get<Json>(no_args->args)), "{}");
  EXPECT_EQ(no_args->id, 9007199254740991);
  // Arguments that are there are carried as sent, for the dispatcher to refuse when they are no object.
  for (std::string args : {"null", "1", "[]", R"("s")", "true"}) {
    auto m = parse_page_message(R"({"cmd":"has_config","key":"ab12","page":"a","id":1,"args":)" + args + "}");
    ASSERT_TRUE(m.has_value()) << args;
    EXPECT_EQ(to_text(std::get<Json>(m->args)), args);
  }

  // The page and the id go back into the answer's script: nothing but a short hexadecimal token and a whole
  // number a page counts exactly is taken.
  const std::string long_page(65, 'a');
  for (std::string bad :
       {std::string(""), std::string("[]"), std::string(R"({"cmd":"x"})"), std::string(R"({"key":"k"})"),
        std::string(R"({"cmd":1,"key":"k","page":"a","id":1})"), std::string("{\"cmd\":\"x\",\"key\":"),
        std::string(R"({"cmd":"x","key":"k","id":1})"), std::string(R"({"cmd":"x","key":"k","page":"a"})"),
        std::string(R"({"cmd":"x","key":"k","page":"","id":1})"),
        std::string(R"({"cmd":"x","key":"k","page":"A0","id":1})"),
        std::string(R"({"cmd":"x","key":"k","page":"a\");alert(1);//","id":1})"),
        std::string(R"({"cmd":"x","key":"k","page":")") + long_page + R"(","id":1})",
        std::string(R"({"cmd":"x","key":"k","page":"a","id":0})"),
        std::string(R"({"cmd":"x","key":"k","page":"a","id":-3})"),
        std::string(R"({"cmd":"x","key":"k","page":"a","id":1.5})"),
        std::string(R"({"cmd":"x","key":"k","page":"a","id":"1"})"),
        std::string(R"({"cmd":"x","key":"k","page":"a","id":9007199254740992})")}) {
    EXPECT_FALSE(parse_page_message(bad).has_value()) << bad;
  }
  EXPECT_TRUE(parse_page_message(R"({"cmd":"x","key":"k","page":")" + std::string(64, 'f') + R"(","id":1})"));
  EXPECT_FALSE(invocation_key_matches("ab12", "ab13"));
  EXPECT_FALSE(invocation_key_matches("ab12", "ab1"));
  EXPECT_FALSE(invocation_key_matches("", ""));
  std::string k1 = new_invocation_key(), k2 = new_invocation_key();
  EXPECT_EQ(k1.size(), 32u);
  EXPECT_NE(k1, k2);
}

// Arguments nested deeper than any request may are not built: the message is still read, so that the page
// hears the refusal instead of waiting for an answer that never comes.
TEST(PageMessage, ArgumentsNestedTooDeepAreRefusedWithTheKeyStillRead) {
  auto message = [](std::size_t levels) {
    std::string args;
    for (std::size_t i = 0; i < levels; ++i) args += R"({"a":)";
    args += "1";
    for (std::size_t i = 0; i < levels; ++i) args += "}";
    return R"({"cmd":"pos_get_session","args":)" + args + R"(,"key":"ab12","page":"c4","id":3})";
  };
  auto deep = parse_page_message(message(30'000));
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->cmd, "pos_get_session");
  EXPECT_TRUE(invocation_key_matches("ab12", deep->key));
  EXPECT_EQ(deep->refusal, "istek çok derin iç içe (en fazla 64 düzey)");
  EXPECT_EQ(deep->page, "c4");
  EXPECT_EQ(deep->id, 3);

  EXPECT_EQ(parse_page_message(message(65))->refusal, "istek çok derin iç içe (en fazla 64 düzey)");
  auto at_bound = parse_page_message(message(64));
  ASSERT_TRUE(at_bound.has_value());
  EXPECT_EQ(at_bound->refusal, std::nullopt);
  EXPECT_EQ(to_text(std::get<Json>(at_bound->args)).size(), 64 * 6 + 1u);
}

TEST(PageMessage, TheEnvelopeKeepsTheAnswersMemberOrder) {
  OJson value = OJson::object();
  value["z"] = 1;
  value["a"] = OJson::array({2, "ş"});
  EXPECT_EQ(answer_envelope(value), R"({"ok":true,"value":{"z":1,"a":[2,"ş"]}})");
  EXPECT_EQ(answer_envelope(OJson(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(answer_envelope(std::unexpected(std::string("POS_ERR:DAY_CLOSED:gün \"kapalı\""))),
            R"({"ok":false,"error":"POS_ERR:DAY_CLOSED:gün \"kapalı\""})");
}

// The answer's script hands the envelope over as one string whatever it holds: quotes, backslashes, line and
// paragraph separators, Turkish letters and text that looks like the end of a script all stay inside it.
TEST(PageMessage, TheAnswersScriptCarriesTheEnvelopeAsOneAsciiString) {
  EXPECT_EQ(answer_script("0f9e", 7, R"({"ok":true,"value":{"z":1,"a":[2]}})"),
            R"(window.__MORVIKA__&&window.__MORVIKA__.__answer("0f9e",7,"{\"ok\":true,\"value\":{\"z\":1,\"a\":[2]}}");)");

  const std::string envelope =
      answer_envelope(OJson("Şiş \"köfte\"\\ \n\u2028\u2029 </script> \");alert(1);//"));
  const std::string script = answer_script("ab", 9007199254740991, envelope);
  EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) << script;
  const std::string prefix = R"(window.__MORVIKA__&&window.__MORVIKA__.__answer("ab",9007199254740991,)";
  ASSERT_TRUE(script.starts_with(prefix)) << script;
  ASSERT_TRUE(script.ends_with(");")) << script;
  // What stands between the parentheses is one JSON string, and reads back as the envelope itself.
  const std::string argument = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  const Json read = Json::parse(argument);
  ASSERT_TRUE(read.is_string());
  EXPECT_EQ(read.get<std::string>(), envelope);
}

}  // namespace
}  // namespace morvika::app
