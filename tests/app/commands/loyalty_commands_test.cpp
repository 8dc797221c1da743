/*
 * Tests the loyalty, customer card and coupon commands against a fake cloud that the fixture pairs
 * the till with. Each test sets the cloud's answer for a path, runs a command by name, and then
 * looks at the answer, the requests the cloud received and the rows left in the cache and the sync
 * queue. The commands differ in what they do without the cloud: a card lookup falls back to its
 * cache, a stamp is queued, and a redemption, a customer lookup or a coupon check is refused. The
 * clock is fixed, so stored times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/command_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

using testing::CannedResponse;

constexpr std::string_view kStampPath = "/api/v1/pos/loyalty/stamp";
constexpr std::string_view kLookupPath = "/api/v1/pos/loyalty/lookup";
constexpr std::string_view kRedeemPath = "/api/v1/pos/loyalty/redeem";
constexpr std::string_view kCouponPath = "/api/v1/pos/coupon/validate";

// A fragment without the outer braces, to be spliced into a larger expected answer. It goes in as
// a format argument, so its own braces stay single while those of the format string around it are
// doubled.
constexpr std::string_view kZeroCard =
    R"("card":{"stamp_count":0,"total_rewards":0,"target_stamps":0,"reward_earned":false,"available_rewards":0})";

// The device paired with the fake cloud (or not), and the sync slot counting the cycles commands start.
class LoyaltyCommands : public testing::CommandFixture {
 protected:
  LoyaltyCommands() {
    // The members declared further down are already built when this body runs, so the address of
    // the fake cloud is known here.
    online();
    // Stands in for a real sync cycle: it counts the start and reports success without touching
    // the queue, so rows queued by a test stay there to be inspected.
    ctx.sync_cycle = [this](db::SharedDb&, const config::Config&) -> Status {
      ++syncs;
      return {};
    };
    // Bounds how long a command may wait for the cloud, so that a call that gets no answer ends
    // the test instead of hanging it.
    ctx.cloud_call_timeout = std::chrono::seconds(5);
  }
  void online() { pair(cloud.base_url()); }
  void offline() { pair(""); }
  // Replaces the whole agent configuration. The device token is the same in both states, so online
  // and offline differ only in api_base.
  void pair(std::string api_base) {
    config::Config c = default_agent_config();
    c.api_base = std::move(api_base);
    c.device_token = "cihaz-anahtari";
    ctx.agent->replace_config(c);
  }
  std::int64_t count(std::string_view sql) { return lock()->query_value<std::int64_t>(sql).value().value_or(0); }
  std::string text(std::string_view sql) { return lock()->query_value<std::string>(sql).value().value_or("<none>"); }
  std::string stamp(Json args = Json{{"phone", "0555"}, {"force", false}}) { return call("pos_loyalty_stamp", args); }
  // Without a uid the row is stored with NULL, the case of an item that cannot be named to the
  // cloud.
  void menu_item(std::int64_t id, std::optional<std::string> uid) {
    ASSERT_TRUE(lock()->run("INSERT INTO menu_items(id, name, uid) VALUES(?1, 'Ürün', ?2)", id, uid));
  }

  testing::FakeCloud cloud;
  testing::ScopedClock clock{testing::test_instant()};
  // Atomic so that a cycle started on another thread can be counted while the test reads the
  // number.
  std::atomic<int> syncs{0};
};

TEST_F(LoyaltyCommands, ALookupShowsTheCachedCardWhileOffline) {
  cloud.on("POST", std::string(kLookupPath),
           CannedResponse{200, R"({"ok":true,"phone":"0555","card":{"stamp_count":3,"target_stamps":9}})"});
  // This successful answer fills the cache that the rest of the test reads from.
  EXPECT_EQ(Json::parse(call("pos_loyalty_lookup", Json{{"phone", "0555"}}))["card"]["stamp_count"], 3);

  // The cached card has every field, with 0 or false for those the cloud did not send. cached_at
  // is the time of the first lookup and must not move when the clock is advanced by an hour.
  const std::string cached =
      R"({"ok":true,"throttled":false,"queued":false,"cached":true,"cached_at":"2025-03-07T11:05:00+00:00",)"
      R"("phone":"0555","reward":null,"card":{"stamp_count":3,"total_rewards":0,"target_stamps":9,)"
      R"("reward_earned":false,"available_rewards":0},"error":null})";
  clock.advance(std::chrono::hours(1));
  // The body says ok, but the 503 decides: the answer counts as none and the cache is used.
  cloud.on("POST", std::string(kLookupPath), CannedResponse{503, R"({"ok":true})"});
  EXPECT_EQ(call("pos_loyalty_lookup", Json{{"phone", "0555"}}), cached);
  offline();
  EXPECT_EQ(call("pos_loyalty_lookup", Json{{"phone", "0555"}}), cached);
  // The trailing space makes it another key, since the cache is searched with the phone just as it
  // was given.
  EXPECT_EQ(call("pos_loyalty_lookup", Json{{"phone", "0555 "}}),
            "err Cihaz çevrimdışı ve bu telefon için önbellekte kayıt yok");
}

TEST_F(LoyaltyCommands, ALookupCachesOnlyACardWorthShowing) {
  // A throttled answer without a card and without an error text is passed on as it is, with a zero
  // card. Storing that zero card would later show a customer as having no stamps.
  cloud.on("POST", std::string(kLookupPath), CannedResponse{200, R"({"ok":false,"throttled":true})"});
  EXPECT_EQ(call("pos_loyalty_lookup", Json{{"phone", "0555"}}),
            fmt::format(R"({{"ok":false,"throttled":true,"queued":false,"cached":false,"cached_at":null,)"
                        R"("phone":null,"reward":null,{},"error":null}})",
                        kZeroCard));
  cloud.on("POST", std::string(kLookupPath), CannedResponse{404, R"({"ok":false,"error":"Kart yok"})"});
  EXPECT_EQ(call("pos_loyalty_lookup", Json{{"phone", "0555"}}), "err Kart yok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM loyalty_cache"), 0);
}

TEST_F(LoyaltyCommands, AStampOfflineIsQueuedWithItsOwnIdentity) {
  // Nothing may be sent while offline, so both stamps below can only end up in the queue.
  offline();
  const std::string queued = fmt::format(R"({{"ok":false,"throttled":false,"queued":true,"cached":false,)"
                                         R"("cached_at":null,"phone":"0555","reward":null,{},"error":null}})",
                                         kZeroCard);
  EXPECT_EQ(stamp(), queued);
  EXPECT_EQ(stamp(), queued);
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(syncs.load(), 0) << "nothing to sync with";
  // Two equal calls are two stamps. They must not be merged, as each stands for a stamp of its
  // own.
  ASSERT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'loyalty.stamp' AND entity_type = 'loyalty'"), 2);

  Json payload = Json::parse(text("SELECT payload_json FROM sync_queue ORDER BY id LIMIT 1"));
  // The queue's key is built from the id inside the payload, so the row and the stamp it carries
  // share one identity.
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue ORDER BY id LIMIT 1"),
            "loyalty:" + payload["client_stamp_id"].get<std::string>());
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(payload["client_stamp_id"].get<std::string>().size(), 36u);
  // The fixed clock's 2025-03-07T11:05:00Z in Unix seconds, so the stamp keeps the moment it was
  // given and not that of a later sync.
  EXPECT_EQ(payload["stamped_at"], 1741345500);
  // A staff name that was not given is left out of the payload and not sent as null.
  EXPECT_FALSE(payload.contains("pos_staff_name"));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT idempotency_key) FROM sync_queue"), 2);
}

TEST_F(LoyaltyCommands, AStampTheCloudCannotTakeNowIsQueuedAndSynced) {
  // As with the lookup, the status outweighs the ok in the body, so the stamp is kept for later.
  cloud.on("POST", std::string(kStampPath), CannedResponse{503, R"({"ok":true})"});
  auto args = Json{{"phone", "0555"}, {"force", true}, {"posStaffName", "Eda"}};
  EXPECT_EQ(testing::syncs_started_by(table, *ctx.db, cloud.base_url(), "pos_loyalty_stamp", args), 1);
  ASSERT_EQ(cloud.requests().size(), 1u);
  Json sent = Json::parse(cloud.requests()[0].body);
  Json payload = Json::parse(text("SELECT payload_json FROM sync_queue WHERE operation = 'loyalty.stamp'"));
  // The queued copy includes the client_stamp_id that was already sent. A resend thus carries the
  // same id as the first attempt, whose fate the till cannot know after a 503.
  EXPECT_EQ(payload, sent) << "queued as it was sent";
  EXPECT_EQ(payload["pos_staff_name"], "Eda");

  // Here the cloud itself says that it queued the stamp. A sync is started, but no row is added on
  // the till, as the final count of 1 shows.
  cloud.on("POST", std::string(kStampPath), CannedResponse{200, R"({"ok":true,"queued":true})"});
  EXPECT_EQ(testing::syncs_started_by(table, *ctx.db, cloud.base_url(), "pos_loyalty_stamp", args), 1);
  // A plain success needs neither a sync nor a row.
  cloud.on("POST", std::string(kStampPath), CannedResponse{200, R"({"ok":true})"});
  EXPECT_EQ(testing::syncs_started_by(table, *ctx.db, cloud.base_url(), "pos_loyalty_stamp", args), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 1);
}

TEST_F(LoyaltyCommands, AStampTheCloudRefusesIsNeitherQueuedNorCached) {
  // A refusal is final: queueing it would only send the same refused stamp again.
  cloud.on("POST", std::string(kStampPath), CannedResponse{409, R"({"ok":false,"error":"Günlük damga sınırı"})"});
  EXPECT_EQ(stamp(), "err Günlük damga sınırı");
  EXPECT_EQ(cloud.requests()[0].body.find("pos_staff_name"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue") + count("SELECT COUNT(*) FROM loyalty_cache"), 0);

  // This throttled answer brings a card, unlike the throttled lookup tested earlier, so the card
  // is cached even though no stamp was given.
  cloud.on("POST", std::string(kStampPath),
           CannedResponse{200, R"({"ok":false,"throttled":true,"card":{"stamp_count":5}})"});
  EXPECT_EQ(Json::parse(stamp())["throttled"], true);
  // Joins the count and the time into one text, so a single comparison checks both columns.
  EXPECT_EQ(text("SELECT stamp_count || '@' || cached_at FROM loyalty_cache WHERE phone = '0555'"),
            "5@2025-03-07T11:05:00+00:00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
  EXPECT_EQ(syncs.load(), 0);
}

TEST_F(LoyaltyCommands, ARedemptionIsOnlineOnlyAndWritesNothing) {
  // The redemption id is fixed, so the cases differ only in what the cloud answers.
  auto redeem = [&] { return call("pos_loyalty_redeem", Json{{"phone", "0555"}, {"clientRedemptionId", "r-1"}}); };
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, R"({"ok":false,"error":"Cihaz yetkisiz"})", "err Cihaz yetkisiz"},
      {429, R"({"ok":true})", "err Sadakat sunucusu geçici hata (429)"},
      {200, R"({"ok":false})", "err Ödül kullanılamadı"},
      // A captive portal's page, and an answer cut off on the way: the parser's English stays in the log.
      {200, "<html><body>Giriş yapın</body></html>", "err Sadakat yanıtı okunamadı: geçerli JSON değil"},
      {200, R"({"ok":true,"redeemed":tr)", "err Sadakat yanıtı okunamadı: geçerli JSON değil"},
      // JSON of another form: where it strays, in Turkish.
      {200, R"({"ok":"evet"})",
       "err Sadakat yanıtı okunamadı: yanıt beklenen biçimde değil: `ok` alanı: true ya da false bekleniyordu, "
       "metin \"evet\" geldi"},
      {200, R"({"ok":true,"already":true})",
       R"({"ok":true,"redeemed":false,"already":true,"available_rewards":0,"reward":null,"reward_item_id":null,)"
       R"("error":null})"},
  };
  // The 429 is reported as a temporary failure although its body says ok, and a refusal without a
  // text gets a general one. A redemption that was already made counts as a success, with the
  // missing fields filled in.
  for (const auto& c : cases) {
    cloud.on("POST", std::string(kRedeemPath), CannedResponse{c.status, c.body});
    EXPECT_EQ(redeem(), c.expected) << c.status << " " << c.body;
  }
  // The three counts are added up, so one comparison shows that the cache, the queue and the audit
  // log are all empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue") + count("SELECT COUNT(*) FROM loyalty_cache") +
                count("SELECT COUNT(*) FROM pos_audit_log"),
            0);
  EXPECT_EQ(syncs.load(), 0);

  offline();
  EXPECT_EQ(redeem(), "err Cihaz buluta bağlı değil (ödül kullanımı çevrimiçi gerektirir)");
  // The till is still offline, yet the answer now speaks of the permission: the capability is
  // checked before the connection.
  ASSERT_TRUE(pos::meta_set(*lock(), "cap_discount", "0"));
  EXPECT_EQ(redeem(), "err Bu işlem için yetkiniz yok (indirim kapalı)");
  // One request for each case and none for the two calls after the loop.
  EXPECT_EQ(cloud.requests().size(), std::size(cases));
}

TEST_F(LoyaltyCommands, TheCustomerCardComesFromTheCloudOnly) {
  // The cloud's own text is shown even with a 503.
  cloud.on("POST", "/api/v1/pos/customer-lookup", CannedResponse{503, R"({"error":"Bakımdayız"})"});
  EXPECT_EQ(call("pos_customer_lookup", Json{{"phone", "0555"}}), "err Bakımdayız");
  cloud.on("POST", "/api/v1/pos/customer-lookup", CannedResponse{200, R"({"name":"Ayşe","flags":{}})"});
  // The cloud sent neither a phone nor any flag; the command puts in the phone that was asked for
  // and defaults for the rest.
  EXPECT_EQ(call("pos_customer_lookup", Json{{"phone", "0555"}}),
            R"({"phone":"0555","name":"Ayşe","order_count":0,"last_orders":[],)"
            R"("flags":{"is_blacklisted":false,"require_prepaid":false,"failed_deliveries":0,"note":null}})");
  offline();
  // The same phone was answered a moment ago, so this shows that no copy of the customer card is
  // used offline.
  EXPECT_EQ(call("pos_customer_lookup", Json{{"phone", "0555"}}),
            "err Çevrimdışı: müşteri kartı yalnızca çevrimiçiyken sorgulanabilir.");
}

TEST_F(LoyaltyCommands, ACouponIsAskedForWithTheCartsMenuUids) {
  menu_item(1, "u-cay");
  menu_item(2, std::nullopt);
  cloud.on("POST", std::string(kCouponPath),
           CannedResponse{200, R"({"data":{"ok":true,"discount_cents":500,"campaign_id":3,"campaign_name":"Yaz"}})"});
  // Of these five entries only the two of item 1 can be sent. Not has no menu id, item 2 has no
  // uid and item 9 is not in the menu.
  Json cart = Json::array({Json{{"name", "Çay"}, {"menu_item_id", 1}, {"qty", 2}}, Json{{"name", "Not"}},
                           Json{{"name", "Çay"}, {"menu_item_id", 1}}, Json{{"name", "Su"}, {"menu_item_id", 2}},
                           Json{{"name", "Eski"}, {"menu_item_id", 9}}});
  EXPECT_EQ(call("pos_coupon_validate", Json{{"code", "YAZ"}, {"items", cart}, {"posRef", "p-1"}}),
            R"({"ok":true,"coupon":{"campaign_id":3,"campaign_name":"Yaz","discount_cents":500},"error":null})");
  // The two lines of the same item stay separate, and the one without a qty counts as 1.
  EXPECT_EQ(cloud.requests().back().body,
            R"({"code":"YAZ","pos_ref":"p-1","lines":[{"uid":"u-cay","qty":2},{"uid":"u-cay","qty":1}]})");

  cloud.on("POST", std::string(kCouponPath), CannedResponse{404, R"({"error":"Kupon bulunamadı"})"});
  EXPECT_EQ(
      call("pos_coupon_validate", Json{{"code", "X"}, {"items", Json::array({Json{{"name", "Not"}}})}, {"posRef", ""}}),
      R"({"ok":false,"coupon":null,"error":"Kupon bulunamadı"})");
  // The cloud is asked even when no entry of the cart could be turned into a line. Its refusal
  // comes back as a normal answer with ok false and not as a failed command.
  EXPECT_EQ(cloud.requests().back().body, R"({"code":"X","pos_ref":"","lines":[]})");

  // Offline the answer comes only after the menu was read: a menu that cannot be read fails the command.
  offline();
  // Item 1 exists in the menu, so the only thing that changes between the two calls below is
  // whether the table can be read.
  Json one =
      Json{{"code", "YAZ"}, {"items", Json::array({Json{{"name", "Çay"}, {"menu_item_id", 1}}})}, {"posRef", ""}};
  EXPECT_EQ(call("pos_coupon_validate", one),
            R"({"ok":false,"coupon":null,"error":"Çevrimdışı: kupon yalnızca çevrimiçiyken uygulanabilir."})");
  ASSERT_TRUE(lock()->exec("ALTER TABLE menu_items RENAME TO menu_items_away"));
  EXPECT_TRUE(call("pos_coupon_validate", one).starts_with("err no such table: menu_items"))
      << call("pos_coupon_validate", one);
}

// The cloud's own `error` text reaches staff as every echoed text does: escaped, and cut after 200 characters.
// A captive portal's page in the cloud's place says nothing of the customer or the coupon.
TEST_F(LoyaltyCommands, TheCloudsTextsAreEscapedAndCutAndAPortalsPageIsNoAnswer) {
  // Starts with a terminal escape and a character that reverses the direction of text, followed by
  // a line break. Echoed raw, these could upset a screen or a log.
  const std::string hostile = "\x1b[2J\u202eKart\r\nyok" + std::string(100000, 'x');
  // The limit counts characters before they are escaped: the part up to yok has 14, so 186 of the
  // x follow to make 200. The escaped text is therefore longer than 200.
  const std::string shown = "\\u001b[2J\\u202eKart\\r\\nyok" + std::string(186, 'x') + "…";
  const std::string refusal = Json{{"ok", false}, {"error", hostile}}.dump();
  const Json phone{{"phone", "0555"}};
  const Json coupon{{"code", "X"}, {"items", Json::array()}, {"posRef", ""}};
  struct Case {
    std::string command;
    Json args;
    std::string path;
    CannedResponse answer;
    // For the coupon the cut text sits inside a JSON answer, so its backslashes are escaped once
    // more there; building the expected value with to_text takes care of that.
    std::string expected;
  } cases[] = {
      {"pos_loyalty_lookup", phone, std::string(kLookupPath), {200, refusal}, "err " + shown},
      {"pos_loyalty_lookup", phone, std::string(kLookupPath), {404, refusal}, "err " + shown},
      {"pos_loyalty_redeem",
       Json{{"phone", "0555"}, {"clientRedemptionId", "r-1"}},
       std::string(kRedeemPath),
       {200, refusal},
       "err " + shown},
      {"pos_coupon_validate",
       coupon,
       std::string(kCouponPath),
       {200, refusal},
       to_text(OJson{{"ok", false}, {"coupon", nullptr}, {"error", shown}})},
      {"pos_coupon_validate",
       coupon,
       std::string(kCouponPath),
       {404, refusal},
       to_text(OJson{{"ok", false}, {"coupon", nullptr}, {"error", shown}})},
      {"pos_customer_lookup", phone, "/api/v1/pos/customer-lookup", {503, refusal}, "err " + shown},
      {"pos_coupon_validate",
       coupon,
       std::string(kCouponPath),
       {200, "<html>Giriş yapın</html>", "text/html"},
       "err Kupon doğrulanamadı (çevrimiçi olmalısınız): bulut yanıtı okunamadı (geçerli JSON değil)"},
      {"pos_customer_lookup",
       phone,
       "/api/v1/pos/customer-lookup",
       {200, "<html>Giriş yapın</html>", "text/html"},
       "err Müşteri kartı sorgulanamadı: bulut yanıtı okunamadı (geçerli JSON değil)"},
  };
  for (const auto& c : cases) {
    // Several cases share a command, so the status is added to tell them apart when one fails.
    SCOPED_TRACE(c.command + " " + std::to_string(c.answer.status));
    cloud.on("POST", c.path, c.answer);
    EXPECT_EQ(call(c.command, c.args), c.expected);
  }
}

// A redirect is no answer: nothing follows it, and staff are told whether a question or a write went astray.
TEST_F(LoyaltyCommands, ARedirectedCallIsNoAnswerAndALookupIsNoWrite) {
  testing::FakeCloud portal;
  const Json phone{{"phone", "0555"}};
  // The wording follows what the call means and not its HTTP method: the lookups and the coupon
  // check are POSTs too, yet count as questions, while a redemption counts as a write.
  const std::string asked = "bulut sorgu isteğini başka bir adrese yönlendirdi (HTTP 302)";
  const std::string written = "bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 302)";
  struct Case {
    std::string command;
    Json args;
    std::string path;
    std::string expected;
  } cases[] = {
      {"pos_customer_lookup", phone, "/api/v1/pos/customer-lookup", "err " + asked},
      // Unreached, the card lookup falls back to what this till last heard of the phone: nothing here.
      {"pos_loyalty_lookup", phone, std::string(kLookupPath),
       "err Cihaz çevrimdışı ve bu telefon için önbellekte kayıt yok"},
      {"pos_coupon_validate",
       Json{{"code", "X"}, {"items", Json::array()}, {"posRef", ""}},
       std::string(kCouponPath),
       "err Kupon doğrulanamadı (çevrimiçi olmalısınız): " + asked},
      {"pos_loyalty_redeem",
       Json{{"phone", "0555"}, {"clientRedemptionId", "r-1"}},
       std::string(kRedeemPath),
       "err Sadakat sunucusuna ulaşılamadı: " + written},
  };
  for (const auto& c : cases) {
    // The portal would give a believable answer with another customer's name, so a redirect that
    // was followed would show in the answer as well as in the portal's requests.
    portal.on("POST", c.path, CannedResponse{200, R"({"ok":true,"name":"Başkası"})"});
    cloud.on("POST", c.path, CannedResponse{302, "", "text/html", {{"Location", portal.base_url() + c.path}}});
    EXPECT_EQ(call(c.command, c.args), c.expected) << c.command;
  }
  EXPECT_TRUE(portal.requests().empty());
}

}  // namespace
}  // namespace morvika::app
