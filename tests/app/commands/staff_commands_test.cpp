/*
 * Runs the staff commands through the application's command table, from creating the first member
 * to logins, PIN resets, permissions, the cloud's staff list and unpairing the till. The first
 * member can be created by anybody and becomes a manager; from then on the administration needs a
 * manager who is logged in, so most tests create one and log in before anything else. Commands and
 * tests share one database, so a test can plant rows directly and read back what a command wrote.
 * The unpairing tests also follow the pairing through the config file, the token store and the
 * running agent, which have to change together.
 */
#include <gtest/gtest.h>

#include <future>

#include "config/paths.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/null_sink.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/fake_token_store.hpp"
#include "support/staff_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"

namespace morvika::app {
namespace {

// Both texts are held without the "err " that call() puts in front of an error.
constexpr std::string_view kManagerLogin = "önce yönetici PIN'i ile giriş yapın";
constexpr std::string_view kPinTaken = "Bu PIN başka bir aktif kasiyer tarafından kullanılıyor — farklı bir PIN seçin";

// Holds what a command needs to run: a context over a test database, an agent that starts without
// a configuration, and the full command table. The helpers send a command and wait for its answer,
// so each step of a test has finished before the next one starts.
class StaffCommands : public ::testing::Test {
 protected:
  StaffCommands() {
    // The context works on the same database as the store member, so rows written by a command are
    // visible to the test and the other way round.
    ctx.db = std::make_shared<db::SharedDb>(store.shared());
    ctx.agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
  }

  // The answer as the page receives it: the JSON text, or "err " and the error text.
  std::string call(std::string name, Json args = Json::object()) {
    // The slot travels with the command and the future waits for it to be filled. A success
    // without a value comes back as the text "null", which keeps it apart from an error.
    auto [slot, future] = answer_future();
    invoke_command(table, ctx, CommandCall{std::move(name), std::move(args), std::move(slot)});
    auto a = future.get();
    return a ? to_text(*a) : "err " + a.error();
  }
  // Creates a member through the command and answers its id.
  std::int64_t create(std::string name, std::string pin, std::string role) {
    // Needs the answer as JSON to read the id, so it does not go through call(). A failed creation
    // marks the test as failed and answers 0, and the test runs on.
    auto [slot, future] = answer_future();
    invoke_command(
        table, ctx,
        CommandCall{"pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", role}}, std::move(slot)});
    auto a = future.get();
    if (!a) ADD_FAILURE() << "create " << name << ": " << a.error();
    return a ? (*a)["id"].get<std::int64_t>() : 0;
  }
  std::string login(std::int64_t id, std::string pin) {
    return call("pos_staff_login", Json{{"staffId", id}, {"pin", pin}});
  }
  std::string active_name() {
    std::string a = call("pos_staff_active");
    // A null answer means that nobody is logged in.
    return a == "null" ? "nobody" : parse_json(a).value()["name"].get<std::string>();
  }
  // The lock is a temporary that is released when the statement ends, so a command called
  // afterwards does not find it taken.
  std::optional<std::string> meta(std::string_view key) { return pos::meta_get(*store.lock(), key); }
  void sql(std::string_view text) { ASSERT_TRUE(store.lock()->exec(text)); }

  // Members are built in this order and destroyed in reverse. The cheap hashing, the clock, the
  // home directory and the token store are therefore in place before the store and the context
  // exist, and outlast them.
  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  testing::TempHome home;
  testing::ScopedTokenStore tokens;
  testing::TestStore store;
  AppContext ctx;
  CommandTable table = build_command_table();
};

TEST_F(StaffCommands, TheFirstMemberIsAManagerAndThenAdministrationNeedsOne) {
  EXPECT_EQ(call("pos_pin_required"), "false");
  // The name is stored without its blanks, and the role asked for is overridden: the first member
  // becomes a manager.
  std::int64_t mert = create("  Mert  ", "9999", "kasiyer");
  EXPECT_EQ(call("pos_staff_list", Json{{"includeInactive", false}}),
            R"([{"id":1,"name":"Mert","role":"yonetici","is_active":true,"created_at":"2025-03-07T11:05:00+00:00",)"
            R"("can_void":null,"can_reports":null,"can_close_day":null,"cloud_user_id":null,"comp_limit_cents":null,)"
            R"("discount_max_pct":null}])");
  EXPECT_EQ(call("pos_pin_required"), "true");
  // Creating a member does not log it in.
  EXPECT_EQ(active_name(), "nobody");

  Json cashier{{"name", "Ali"}, {"pin", "1111"}, {"role", "kasiyer"}};
  EXPECT_EQ(call("pos_staff_create", cashier), "err " + std::string(kManagerLogin));
  EXPECT_EQ(login(mert, "9999").substr(0, 27), R"({"id":1,"name":"Mert","role)");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  // The login replaces the manager as the active member, so the creation that follows is judged by
  // a cashier's rights.
  EXPECT_EQ(login(ali, "1111").substr(0, 43), R"({"id":2,"name":"Ali","role":"kasiyer","is_a)");
  EXPECT_EQ(call("pos_staff_create", Json{{"name", "Cem"}, {"pin", "2222"}, {"role", "kasiyer"}}),
            "err bu işlem için yönetici yetkisi gerekir");

  EXPECT_EQ(login(mert, "9999").substr(0, 22), R"({"id":1,"name":"Mert",)");
  // The till's own switch applies to managers too, so the same creation is now refused with Mert
  // logged in.
  pos::meta_set(*store.lock(), "cap_void", "0").value();
  EXPECT_EQ(call("pos_staff_create", Json{{"name", "Cem"}, {"pin", "2222"}, {"role", "kasiyer"}}),
            "err Kasiyer yönetimi için yetkiniz yok (cap_void kapalı)");
  EXPECT_EQ(call("pos_staff_lock"), "null");
  EXPECT_EQ(active_name(), "nobody");
}

TEST_F(StaffCommands, CreateValidatesBeforeWriting) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  // Eda is created and then deactivated, so PIN 3333 belongs to an inactive member for the last
  // step of the test.
  std::int64_t eda = create("Eda", "3333", "kasiyer");
  call("pos_staff_set_active", Json{{"id", eda}, {"isActive", false}});
  // Each case breaks one rule. A name made of a blank, a tab and a no-break space counts as empty,
  // the role is compared with its case, and a missing argument is reported with its name.
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {{{"name", " \t\u00a0"}, {"pin", "1234"}, {"role", "kasiyer"}}, "err kasiyer adı boş olamaz"},
      {{{"name", "Ali"}, {"pin", "12a4"}, {"role", "kasiyer"}}, "err PIN 4 haneli rakam olmalı"},
      {{{"name", "Ali"}, {"pin", "12345"}, {"role", "kasiyer"}}, "err PIN 4 haneli rakam olmalı"},
      {{{"name", "Ali"}, {"pin", "1234"}, {"role", "Yonetici"}}, "err geçersiz rol: Yonetici"},
      {{{"name", "Ali"}, {"pin", "9999"}, {"role", "kasiyer"}}, "err " + std::string(kPinTaken)},
      {{{"name", "Ali"}, {"pin", "1234"}},
       "err `pos_staff_create` komutunun `role` değeri geçersiz: zorunlu değer verilmedi"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("pos_staff_create", c.args), c.expected) << c.args.dump();
  // Only Mert and Eda are stored: no refused creation left a row.
  EXPECT_EQ(store.lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM staff").value(), 2);

  // The PIN of a deactivated member is free again.
  std::string made = call("pos_staff_create", Json{{"name", "Ali"}, {"pin", "3333"}, {"role", "kasiyer"}});
  EXPECT_TRUE(made.starts_with(R"({"id":3,"name":"Ali","role":"kasiyer")")) << made;
}

// The PIN checks of create, reset, login and approval run with the database lock released: a command that
// arrives meanwhile is answered at once.
TEST_F(StaffCommands, WhileAPinIsCheckedOtherCommandsAreAnswered) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  // Written straight to the table, these get ids 2 to 9 and PINs 1000 to 1007, so a PIN check has
  // several active members to go through.
  for (int i = 0; i < 8; ++i)
    testing::insert_staff_row(*store.lock(), "Kasiyer " + std::to_string(i), "kasiyer",
                              pos::pin_hash_new(std::to_string(1000 + i)).value());
  login(mert, "9999");

  std::vector<std::string> answered;
  // Removes the hook however the test ends. It is declared after the list, so it goes first and
  // the hook never outlives the locals it refers to.
  struct HookReset {
    ~HookReset() { pos::set_pin_check_hook_for_testing(nullptr); }
  } reset;
  pos::set_pin_check_hook_for_testing([&] {
    // The attempt runs on another thread, so a lock held by the checking command itself shows as
    // taken. Whatever it obtains is given back before the result returns, which leaves the lock
    // free for the call below.
    bool free = std::async(std::launch::async, [&] { return ctx.db->try_lock().has_value(); }).get();
    // Only with the lock free can the other command run without waiting for this one.
    answered.push_back(free ? call("pos_pin_required") : "lock held");
  });
  EXPECT_TRUE(call("pos_staff_create", Json{{"name", "Ece"}, {"pin", "2468"}, {"role", "kasiyer"}}).starts_with("{"));
  EXPECT_EQ(call("pos_staff_reset_pin", Json{{"id", 2}, {"newPin", "1357"}}), "null");
  EXPECT_TRUE(login(2, "1357").starts_with(R"({"id":2,)"));
  EXPECT_TRUE(login(mert, "9999").starts_with(R"({"id":1,)"));
  // PIN 1357 went to member 2 in the reset above, so this creation is refused only after its PIN
  // has been checked.
  EXPECT_EQ(call("pos_staff_create", Json{{"name", "Can"}, {"pin", "1357"}, {"role", "kasiyer"}}),
            "err " + std::string(kPinTaken));
  // Refused before any PIN work: nothing is verified for it.
  EXPECT_EQ(call("pos_staff_create", Json{{"name", "Can"}, {"pin", "12"}, {"role", "kasiyer"}}),
            "err PIN 4 haneli rakam olmalı");
  // One entry for each of the five commands that check a PIN, however many members are compared.
  // The "true" is the answer of the command run in between, as members exist.
  EXPECT_EQ(answered, std::vector<std::string>(5, "true"));
}

TEST_F(StaffCommands, ResetPinKeepsPinsUniqueAmongOtherActiveMembers) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  // A member's own PIN does not count as taken, so setting it again is accepted.
  EXPECT_EQ(call("pos_staff_reset_pin", Json{{"id", ali}, {"newPin", "1111"}}), "null");
  // The PIN of another active member is refused, whatever that member's role.
  EXPECT_EQ(call("pos_staff_reset_pin", Json{{"id", ali}, {"newPin", "9999"}}), "err " + std::string(kPinTaken));
  EXPECT_EQ(call("pos_staff_reset_pin", Json{{"id", ali}, {"newPin", "99"}}), "err PIN 4 haneli rakam olmalı");
  EXPECT_EQ(call("pos_staff_reset_pin", Json{{"id", 99}, {"newPin", "4444"}}), "err kasiyer bulunamadı: 99");
  EXPECT_EQ(call("pos_staff_reset_pin", Json{{"id", ali}, {"newPin", "4444"}}), "null");
  // The new PIN replaces the old one at once.
  EXPECT_EQ(login(ali, "1111"), "err POS_ERR:WRONG_PIN:PIN hatalı");
  EXPECT_TRUE(login(ali, "4444").starts_with(R"({"id":2,)"));
}

TEST_F(StaffCommands, DeactivationKeepsAManagerAndLogsTheMemberOut) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  // Ali is active too but only a cashier, so Mert is still the last active manager.
  EXPECT_EQ(call("pos_staff_set_active", Json{{"id", mert}, {"isActive", false}}),
            "err son aktif yönetici pasifleştirilemez");
  std::int64_t selin = create("Selin", "5555", "yonetici");
  // With Selin as a second manager, Mert can deactivate himself, and this ends his own login: both
  // the active member and the time of the login are cleared.
  std::string off = call("pos_staff_set_active", Json{{"id", mert}, {"isActive", false}});
  EXPECT_TRUE(off.find(R"("is_active":false)") != std::string::npos) << off;
  EXPECT_EQ(active_name(), "nobody");
  EXPECT_FALSE(meta("active_staff_since"));
  // Nobody is logged in any more, so even a harmless change asks for a manager.
  EXPECT_EQ(call("pos_staff_set_active", Json{{"id", ali}, {"isActive", false}}), "err " + std::string(kManagerLogin));

  login(selin, "5555");
  EXPECT_EQ(call("pos_staff_set_active", Json{{"id", 77}, {"isActive", true}}), "err kasiyer bulunamadı: 77");
  EXPECT_EQ(call("pos_pin_required"), "true");
  EXPECT_EQ(call("pos_staff_list", Json{{"includeInactive", false}}).find("Mert"), std::string::npos);
  EXPECT_NE(call("pos_staff_list", Json{{"includeInactive", true}}).find("Mert"), std::string::npos);
}

// Older digests are made from one salt shared by the till, so equal PINs give equal digests. A
// conflict can therefore be seen by comparing the rows, without anybody typing the PIN.
TEST_F(StaffCommands, ReactivationRefusesAnOlderDigestThatAnActiveMemberShares) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::string salt = meta("staff_pin_salt").value();
  std::string digest = pos::pin_legacy_digest(salt, "2468");
  // The two rows share a digest, with Ali inactive and Cem active. The first reactivation is
  // refused because of Cem and goes through once he is inactive.
  std::int64_t old_ali = testing::insert_staff_row(*store.lock(), "Ali", "kasiyer", digest, false);
  std::int64_t old_cem = testing::insert_staff_row(*store.lock(), "Cem", "kasiyer", digest, true);
  EXPECT_EQ(call("pos_staff_set_active", Json{{"id", old_ali}, {"isActive", true}}),
            "err Bu PIN başka bir aktif kasiyer tarafından kullanılıyor — önce PIN'i sıfırlayın");
  EXPECT_EQ(call("pos_staff_set_active", Json{{"id", old_cem}, {"isActive", false}}).find("err"), std::string::npos);
  EXPECT_EQ(call("pos_staff_set_active", Json{{"id", old_ali}, {"isActive", true}}).find("err"), std::string::npos);
}

TEST_F(StaffCommands, EqualArgon2PinsAfterReactivationResolveToTheLowerIdForApproval) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::int64_t selin = create("Selin", "5555", "yonetici");
  // Frees PIN 5555, so that Deniz can be created with it while Selin is inactive.
  call("pos_staff_set_active", Json{{"id", selin}, {"isActive", false}});
  std::int64_t deniz = create("Deniz", "5555", "yonetici");
  // An Argon2 hash carries its own salt, so two hashes of one PIN differ, and no PIN is typed on
  // reactivation. The clash cannot be seen and two active members now share 5555.
  EXPECT_EQ(call("pos_staff_set_active", Json{{"id", selin}, {"isActive", true}}).find("err"), std::string::npos);
  // A search by PIN alone has to pick one of them and takes the lower id, 2 before 3. A login
  // names its member, so both can still log in.
  EXPECT_EQ(pos::staff_find_by_pin(*store.lock(), "5555").value()->id, selin);
  EXPECT_TRUE(login(selin, "5555").starts_with(R"({"id":2,"name":"Selin")"));
  EXPECT_TRUE(login(deniz, "5555").starts_with(R"({"id":3,"name":"Deniz")"));
}

TEST_F(StaffCommands, PermissionsLimitsAndCloudLink) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  // Cuts the answer down to the fields from can_void on. An error text has no such key and is
  // passed on whole, so a failure shows in the comparison.
  auto member_tail = [&](std::string answer) {
    auto pos = answer.find(R"("can_void")");
    return pos == std::string::npos ? answer : answer.substr(pos);
  };
  // A permission has three states: allowed, refused, and null when nothing is set for the member.
  EXPECT_EQ(member_tail(call("pos_staff_set_permissions",
                             Json{{"id", ali}, {"canVoid", false}, {"canReports", true}, {"canCloseDay", nullptr}})),
            R"("can_void":false,"can_reports":true,"can_close_day":null,"cloud_user_id":null,)"
            R"("comp_limit_cents":null,"discount_max_pct":null})");
  // Arguments left out are not kept as they were: all three permissions go back to null.
  EXPECT_EQ(member_tail(call("pos_staff_set_permissions", Json{{"id", ali}})),
            R"("can_void":null,"can_reports":null,"can_close_day":null,"cloud_user_id":null,)"
            R"("comp_limit_cents":null,"discount_max_pct":null})");
  EXPECT_EQ(call("pos_staff_set_permissions", Json{{"id", 99}, {"canVoid", true}}), "err kasiyer bulunamadı: 99");

  // The two limits treat zero differently. A complimentary limit has to be above 0 and null means
  // unlimited, while a discount of 0 percent is a valid setting and 100 is the highest one
  // allowed.
  struct Case {
    Json comp;
    Json pct;
    std::string expected;
  } cases[] = {
      {0, nullptr, "err ikram limiti 0'dan büyük olmalı (sınırsız için boş bırakın)"},
      {-100, nullptr, "err ikram limiti 0'dan büyük olmalı (sınırsız için boş bırakın)"},
      {nullptr, 100.5, "err indirim yüzdesi 0-100 arasında olmalı"},
      {nullptr, -0.5, "err indirim yüzdesi 0-100 arasında olmalı"},
      {5000, 100, R"("comp_limit_cents":5000,"discount_max_pct":100.0})"},
      {nullptr, 0, R"("comp_limit_cents":null,"discount_max_pct":0.0})"},
      {nullptr, nullptr, R"("comp_limit_cents":null,"discount_max_pct":null})"},
  };
  // The cases run on the same member, and a call replaces both limits: the 5000 set by one case is
  // null again after the next.
  for (const auto& c : cases) {
    std::string a =
        call("pos_staff_set_limits", Json{{"id", ali}, {"compLimitCents", c.comp}, {"discountMaxPct", c.pct}});
    if (!a.starts_with("err")) a = a.substr(a.find(R"("comp_limit_cents")"));
    EXPECT_EQ(a, c.expected) << c.comp << " " << c.pct;
  }

  EXPECT_TRUE(call("pos_staff_link_cloud", Json{{"id", ali}, {"cloudUserId", 42}}).find(R"("cloud_user_id":42)") !=
              std::string::npos);
  // Null removes the link again.
  EXPECT_TRUE(
      call("pos_staff_link_cloud", Json{{"id", ali}, {"cloudUserId", nullptr}}).find(R"("cloud_user_id":null)") !=
      std::string::npos);
  EXPECT_EQ(call("pos_staff_link_cloud", Json{{"id", 99}, {"cloudUserId", 42}}), "err kasiyer bulunamadı: 99");
}

TEST_F(StaffCommands, LoginThrottleThroughTheCommands) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  // Four wrong PINs are only refused; the fifth sets the lock of 30 seconds.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login(mert, "0000"), "err POS_ERR:WRONG_PIN:PIN hatalı");
  EXPECT_EQ(login(mert, "0000"), "err POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi");
  // The right PIN does not lift the lock before its time.
  EXPECT_EQ(login(mert, "9999"), "err POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn bekleyin");
  // Exactly 30 seconds are enough: the lock ends at that moment and not after it.
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(active_name(), "nobody");
  login(mert, "9999");
  EXPECT_EQ(active_name(), "Mert");
  // An id sent as text is refused with the type that was expected and the value that came, not
  // converted to a number.
  EXPECT_EQ(call("pos_staff_login", Json{{"staffId", "1"}, {"pin", "9999"}}),
            "err `pos_staff_login` komutunun `staffId` değeri geçersiz: tam sayı bekleniyordu, metin \"1\" geldi");
}

TEST_F(StaffCommands, CloudStaffListAsksTheCloudWithTheDeviceConfiguration) {
  EXPECT_EQ(call("pos_cloud_staff_list"), "[]");  // no pairing: no request
  testing::FakeCloud cloud;
  config::Config cfg;
  cfg.api_base = cloud.base_url();
  cfg.device_token = "cihaz-anahtari";
  // Gives the running agent an address and a token without writing a config file.
  ctx.agent->replace_config(cfg);
  EXPECT_EQ(call("pos_cloud_staff_list"), "[]");  // unscripted path: 404
  // The members sit inside data.staff with their keys in another order. The command answers a bare
  // list with the keys in its own fixed order.
  cloud.on("GET", "/api/v1/pos/staff",
           testing::CannedResponse{200, R"({"data":{"staff":[{"role":"manager","id":5,"is_active":true,"name":"Ayşe",)"
                                        R"("email":"a@ornek.com"}]}})"});
  EXPECT_EQ(call("pos_cloud_staff_list"),
            R"([{"id":5,"name":"Ayşe","email":"a@ornek.com","role":"manager","is_active":true}])");
  // Unlike the 404, a server failure reaches the page as an error, so it cannot be taken for an
  // empty staff list.
  cloud.on("GET", "/api/v1/pos/staff", testing::CannedResponse{503, "down"});
  EXPECT_EQ(call("pos_cloud_staff_list"), "err staff sync hatasi: HTTP 503");
  // The request carries the device token from the agent's configuration.
  EXPECT_EQ(cloud.requests().back().header("Authorization"), "Bearer cihaz-anahtari");
  // Another host's list is not offered as the cloud's: that host is not even asked.
  testing::FakeCloud elsewhere;
  elsewhere.on("GET", "/api/v1/pos/staff", testing::CannedResponse{200, R"({"data":{"staff":[{"id":9}]}})"});
  // The other host has a list ready, so the empty request log below shows that the redirect was
  // not followed.
  cloud.redirect("GET", "/api/v1/pos/staff", elsewhere, 307);
  EXPECT_EQ(call("pos_cloud_staff_list"), "err bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 307)");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Starts from a paired till. The pairing is kept in the config file, the token store and the
// running agent, and the helpers look at all three, because an unpairing that misses one would
// leave the till half connected.
class UnpairCommands : public StaffCommands {
 protected:
  UnpairCommands() {
    testing::write_text(config::config_file_path(), R"({"api_base":"https://bulut.example"})");
    tokens->token = "cihaz-anahtari";
    config::Config cfg;
    cfg.api_base = "https://bulut.example";
    ctx.agent->replace_config(cfg);
    // Stands for the tenant's data: it has to survive an unpairing without a purge and go with
    // one.
    sql("INSERT INTO menu_categories(id, name) VALUES(1, 'Çorbalar');");
  }
  bool unpaired() {
    // The restart count has to be exactly 1: the agent is restarted by the command, and once only.
    // The replace_config calls of the tests do not raise it.
    return !std::filesystem::exists(config::config_file_path()) && !tokens->token && !ctx.agent->config().has_value() &&
           ctx.agent->restart_generation() == 1;
  }
  // Unpaired by a recovery: no server address, tenant or token in the file, the secret store or the running
  // agent, which restarted once; the till's own settings kept in both.
  bool recovered() {
    // The read has to succeed and also find a configuration. Unlike after a disconnect, the file
    // and the agent's configuration still exist and only the pairing in them is empty.
    auto stored = config::read_config_file();
    auto running = ctx.agent->config();
    return stored && *stored && (*stored)->api_base.empty() && !(*stored)->tenant_id && !tokens->token && running &&
           running->api_base.empty() && running->device_token.empty() && ctx.agent->restart_generation() == 1 &&
           call("has_config") == "false";
  }
  bool still_paired() {
    return std::filesystem::exists(config::config_file_path()) && tokens->token && ctx.agent->config().has_value();
  }
  std::int64_t count(std::string_view table_sql) {
    // A query without a value gives -1, which no real count can equal.
    return store.lock()->query_value<std::int64_t>(table_sql).value().value_or(-1);
  }
};

TEST_F(UnpairCommands, DisconnectNeedsAManagerAndWipesTheStaff) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  // With the members still there but nobody logged in, the disconnect asks for a manager and
  // changes nothing.
  call("pos_staff_lock");
  EXPECT_EQ(call("pos_disconnect_device", Json{{"purgeData", false}}), "err " + std::string(kManagerLogin));
  EXPECT_TRUE(still_paired());
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff"), 2);

  login(ali, "1111");
  // Being logged in is not enough: a cashier is refused as well.
  EXPECT_EQ(call("pos_disconnect_device", Json{{"purgeData", false}}), "err bu işlem için yönetici yetkisi gerekir");
  login(ali, "0000");
  login(mert, "9999");
  // Read before the disconnect to compare afterwards. The members, the login and the failure count
  // go, but the salt of the till stays the same.
  std::string salt = meta("staff_pin_salt").value();
  EXPECT_EQ(call("pos_disconnect_device", Json{{"purgeData", false}}), "null");
  EXPECT_TRUE(unpaired());
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff"), 0);
  // Without the purge the menu is kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_categories"), 1);
  EXPECT_EQ(call("pos_pin_required"), "false");
  EXPECT_EQ(call("pos_staff_active"), "null");
  EXPECT_FALSE(meta("staff_login_fails"));
  EXPECT_EQ(meta("staff_pin_salt"), salt);
}

TEST_F(UnpairCommands, DisconnectWithoutCashiersNeedsNoLoginAndCanPurgeTheTenantsData) {
  // With no members there is nobody who could approve, so the command runs without a login.
  EXPECT_EQ(call("pos_disconnect_device", Json{{"purgeData", true}}), "null");
  EXPECT_TRUE(unpaired());
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_categories"), 0);
  // Whether to purge has no default; the caller has to say it.
  EXPECT_EQ(call("pos_disconnect_device"),
            "err `pos_disconnect_device` komutunun `purgeData` değeri geçersiz: zorunlu değer verilmedi");
}

TEST_F(UnpairCommands, RecoveryIsRefusedWhileSomebodyIsLoggedInAndLeavesAnAuditEntry) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  // The recovery is meant for a locked till. While a member is logged in it is refused and leaves
  // the pairing and the staff alone.
  EXPECT_EQ(call("pos_staff_recovery_repair"),
            "err aktif bir kasiyer oturumu varken kurtarma kullanılamaz — önce oturumu kilitleyin (Kilitle) ya da "
            "yönetici girişiyle normal PIN sıfırlama akışını kullanın");
  EXPECT_TRUE(still_paired());
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff"), 1);

  EXPECT_EQ(call("pos_staff_lock"), "null");
  // From the lock screen it needs no PIN. It removes the staff and the pairing but keeps the menu.
  EXPECT_EQ(call("pos_staff_recovery_repair"), "null");
  EXPECT_TRUE(recovered());
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_categories"), 1);
  EXPECT_EQ(call("pos_pin_required"), "false");
  EXPECT_EQ(call("pos_staff_active"), "null");
  // The lock stays with the test from here on because the statement below reads through it, so no
  // command is called after this.
  auto db = store.lock();
  auto st =
      db->query("SELECT action, ref, entity_id, old_value, new_value, reason, staff_id, approved_by FROM pos_audit_log")
          .value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.get_text(0), "staff_recovery_repair");
  // Nobody was logged in and nobody approved, so the member and approver columns are null like the
  // other unused ones. Only the action and the reason are filled.
  for (int col : {1, 2, 3, 4, 6, 7}) EXPECT_TRUE(st.is_null(col)) << col;
  EXPECT_EQ(st.get_text(5),
            "R157 kurtarma: kilit ekranından (yetkisiz, tasarım gereği) çağrıldı — tüm kasiyerler silinecek ve cihaz "
            "eşleşmesi kaldırılacak");
  // There is exactly one audit row.
  EXPECT_FALSE(st.step().value());
}

// A recovery that cannot remove the pairing is refused before its audit row: no row claims a repair that
// did not happen.
TEST_F(UnpairCommands, ARecoveryThatCannotUnpairWritesNothing) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  EXPECT_EQ(call("pos_staff_lock"), "null");
  std::filesystem::remove(config::config_file_path());
  // A directory with something in it now stands at the path of the config file, so writing the
  // file fails.
  std::filesystem::create_directories(config::config_file_path() / "x");  // cannot be replaced
  // A picture of the database rows before the attempt. Comparing it afterwards covers the audit
  // log and the staff together.
  const std::string before = testing::rows_of(*store.lock());
  const std::string refused = call("pos_staff_recovery_repair");
  // Only the start of the message is compared, as the rest may depend on the system.
  EXPECT_TRUE(refused.starts_with(fmt::format("err config yazilamadi: {}", config::config_file_path().string())))
      << refused;
  EXPECT_EQ(testing::rows_of(*store.lock()), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff"), 1);
  EXPECT_TRUE(tokens->token.has_value()) << "the token stays with the address it belongs to";
}

// A recovery takes the pairing away and nothing of the till's own: pairing it again finds the shop's printers
// where the agent runs them, not a dry run in their place, and config.json keeps them across a restart.
TEST_F(UnpairCommands, ARecoveryKeepsTheTillsPrintersForTheNextPairing) {
  config::Config shop;
  shop.api_base = "https://bulut.example";
  shop.tenant_id = 7;
  shop.device_token = "cihaz-anahtari";
  shop.printer = config::PrinterConfig{"network", "192.168.1.50", 9100, std::nullopt, std::nullopt};
  shop.printers = {config::PrinterEntry{"kitchen", "Mutfak", true, shop.printer}};
  shop.width = 42;
  // The agent and the file get the same configuration, because the recovery has to keep the
  // printers in both.
  ctx.agent->replace_config(shop);
  ASSERT_TRUE(config::save_config_file(shop));

  EXPECT_EQ(call("pos_staff_recovery_repair"), "null");
  ASSERT_TRUE(recovered());
  // The printers, the single printer and the width come back from the file unchanged, although the
  // address, tenant and token are gone.
  auto stored = config::read_config_file().value().value();
  EXPECT_EQ(stored.printers, shop.printers);
  EXPECT_EQ(stored.printer, shop.printer);
  EXPECT_EQ(stored.width, 42u);
  EXPECT_EQ(ctx.agent->config()->printers, shop.printers);

  // The pairing spans two commands, start and poll, and this session in the context carries it
  // from one to the other.
  ctx.device_login = std::make_shared<config::DeviceLoginSession>();
  testing::FakeCloud cloud;
  cloud.on("POST", "/api/v1/device/authorize",
           testing::CannedResponse{200, R"({"deviceCode":"dc-9","userCode":"EF-56","verificationUri":"https://v",)"
                                        R"("verificationUriComplete":"https://v?k=EF-56","interval":3,"expiresIn":600})"});
  // The token answer names the fake cloud as the server address, which is what the running
  // configuration has to show at the end.
  cloud.on("POST", "/api/v1/device/token",
           testing::CannedResponse{200, Json{{"deviceToken", "yeni-jeton"}, {"apiBase", cloud.base_url()}}.dump()});
  // The staff was removed by the recovery, so the till can be paired again without a login.
  EXPECT_NE(call("pos_device_login_start", Json{{"host", cloud.base_url()}, {"deviceName", nullptr}}).substr(0, 4),
            "err ")
      << "no manager is asked of a till the recovery unpaired";
  Json paired = parse_json(call("pos_device_login_poll")).value();
  EXPECT_EQ(paired["status"], "done") << paired;
  EXPECT_EQ(paired["recoveryPending"], true) << "the set-up asks for the first manager before any setting";
  // The new address has joined the kept settings: the network printer and its one entry are still
  // there, and the file holds the same printers.
  Json running = parse_json(call("get_config")).value();
  EXPECT_EQ(running["api_base"], cloud.base_url());
  EXPECT_EQ(running["printer"]["type"], "network");
  EXPECT_EQ(running["printers"].size(), 1u);
  EXPECT_EQ(running["printers"][0]["config"]["address"], "192.168.1.50");
  EXPECT_EQ(config::read_config_file().value().value().printers, shop.printers);
  EXPECT_EQ(call("has_config"), "true");
}

}  // namespace
}  // namespace morvika::app
