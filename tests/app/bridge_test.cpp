// The test bridge as a separate process on a temporary home, driven over HTTP as the page drives it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "config/paths.hpp"
#include "config/secret_store.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_print_cloud.hpp"
#include "fakes/tcp_printer.hpp"
#include "printer/payload.hpp"
#include "printer/render.hpp"
#include "db/db.hpp"
#include "app/bridge_process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

// Drives a freshly started bridge process over loopback HTTP and compares its answers with the
// expected text, often byte for byte. The fixtures depend on member order: the temporary home and
// its environment come first, because the child inherits `environ` when it is spawned, and a
// client can be built once the child has announced its port. Commands go to `/invoke/<name>` and
// come back as an envelope with `ok` and either `value` or `error`. Some tests go around that
// route: they write to the SQLite store beside the running program, speak raw sockets, or ask the
// kernel about the listening socket. Tests that check the ending stop the child themselves;
// otherwise its destructor does so.
extern char** environ;

namespace morvika {
namespace {

namespace fs = std::filesystem;

// What the page's convertFileSrc sends: the path as one encoded URL component.
std::string encode_component(const std::string& text) {
  // Two digits are written per byte, high half first: `/` is 0x2F and becomes `%2F`, while `ç` in
  // UTF-8 is the bytes C3 A7 and becomes `%C3%A7`.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned on purpose. Where plain `char` is signed, a UTF-8 byte above
  // 0x7F would be negative, which `std::isalnum` does not accept and which would index `hex` below
  // its start.
  for (unsigned char ch : text) {
    // These marks, with ASCII letters and digits, are what JavaScript's `encodeURIComponent`
    // leaves as they are. A slash is not among them, so a whole path stays one URL segment.
    if (std::isalnum(ch) || std::string_view("-_.!~*'()").find(static_cast<char>(ch)) != std::string_view::npos) {
      out.push_back(static_cast<char>(ch));
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

using testing::BridgeProcess;

// GoogleTest builds a new fixture object for each test, so each starts with its own process, port
// and empty store; that is why the expected ids begin at 1. Destruction runs in reverse order: the
// client goes first, then the child is stopped and waited for, and the home goes last, when no
// process is writing to it.
class Bridge : public ::testing::Test {
 protected:
  // The command is put into the URL as it stands, so callers encode it themselves, for example
  // `plugin:app%7Cversion` for a name with `|`. The result is the status, a space and the body, so
  // tests that parse the JSON skip four characters with `substr(4)`. A failed transfer gives "no
  // answer", which then shows up in the comparison instead of a null result being dereferenced.
  std::string invoke(const std::string& command, const std::string& body = "") {
    auto r = client.Post(("/invoke/" + command).c_str(), body, "application/json");
    if (!r) return "no answer";
    return fmt::format("{} {}", r->status, r->body);
  }

  // Must stay above `bridge`: the child gets a copy of the environment at spawn, so a home set up
  // later would not reach it.
  testing::TempHome home;
  BridgeProcess bridge;
  // Reads the port, which is known because the `BridgeProcess` constructor returns after it has
  // read the listening line. Tests that call in parallel build clients of their own.
  httplib::Client client{"127.0.0.1", bridge.port()};
};

TEST_F(Bridge, CommandsAnswerAsTheDispatcherAnswered) {
  // Command names are URL text: `%20` arrives as a trailing space, which is why two spaces stand
  // before `not found` in that answer. An empty `answer` marks the malformed body, where the
  // parser's own wording follows the prefix and just the prefix is compared.
  struct Case {
    std::string command, body, answer;
  } cases[] = {
      {"updater_active", "", R"(200 {"ok":true,"value":true})"},
      {"has_config", "{}", R"(200 {"ok":true,"value":false})"},
      {"set_fullscreen", "{}",
       R"(200 {"ok":false,"error":"`set_fullscreen` komutunun `on` değeri geçersiz: zorunlu değer verilmedi"})"},
      {"close_splashscreen", "", R"(200 {"ok":true,"value":null})"},
      {"Pos_list_tables%20", "", R"(200 {"ok":false,"error":"Command Pos_list_tables  not found"})"},
      {"plugin:app%7Cversion", "", R"(200 {"ok":true,"value":"0.9.2"})"},
      {"plugin:window%7Cset_title", "",
       R"(200 {"ok":false,"error":"Command plugin:window|set_title not allowed by ACL"})"},
      {"has_config", "{bozuk", ""},
      {"has_config", R"({"a":1e999})",
       R"(400 {"ok":false,"error":"istek govdesi JSON degil: sayı sınır dışında: 1e999"})"},
  };
  for (const auto& c : cases) {
    std::string got = invoke(c.command, c.body);
    if (c.answer.empty()) {
      EXPECT_TRUE(got.starts_with(R"(400 {"ok":false,"error":"istek govdesi JSON degil: )")) << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.command;
    }
  }
  // The explicit length makes this four raw bytes; the hex escape ends at `P`, which is no hex
  // digit. Sent as an octet stream, the body is not parsed as JSON, so the call gets as far as
  // reading the `on` argument and is refused there.
  auto bytes = client.Post("/invoke/set_fullscreen", std::string("\x89PNG", 4), "application/octet-stream");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(
      bytes->body,
      R"({"ok":false,"error":"`set_fullscreen` komutunun `on` değeri geçersiz: değer yerine ham bayt verisi gönderildi"})");
  // It started as the program does: the store is open in the home it was given.
  EXPECT_TRUE(fs::is_regular_file(home.config_dir() / "durnavi_pos.db"));
}

// An event name or a window label the bridge refuses comes back escaped and cut after 200 characters, as the
// window's dispatcher answers it.
TEST_F(Bridge, RefusedNamesAndLabelsComeBackEscapedAndCut) {
  // The control character stands after the 100000 letters, far beyond the cut. The expected answer
  // therefore holds 200 letters and the ellipsis, with no trace of the tail.
  const std::string huge = std::string(100000, 'A') + "\u0001";
  const std::string cut = std::string(200, 'A') + "…";
  // Serialising the expected envelope adds the JSON level of escaping. For `durum` followed by
  // U+0001 the message holds a backslash and `u0001` as visible characters, and on the wire that
  // backslash is doubled.
  auto refusal = [](std::string text) { return "200 " + to_text(OJson{{"ok", false}, {"error", std::move(text)}}); };
  struct Case {
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {"plugin:event%7Cemit", Json{{"event", huge}}, refusal("gecersiz olay adi: " + cut)},
      {"plugin:event%7Cemit", Json{{"event", "durum\u0001"}}, refusal(R"(gecersiz olay adi: durum\u0001)")},
      {"plugin:window%7Cshow", Json{{"label", huge}}, refusal("pencere bulunamadi: " + cut)},
      {"plugin:window%7Cis_visible", Json{{"label", "yok\n"}}, refusal(R"(pencere bulunamadi: yok\n)")},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(c.command, to_text(c.args)), c.answer) << c.command;
}

// As the page's invoke posts them: the argument object as JSON, {} for a command without arguments.
TEST_F(Bridge, CallsOfTheWrongShapeAreRefusedInTurkishAndRunNothing) {
  // Opens a second connection to the store the bridge is using and lets it go at the end of the
  // call. The busy timeout makes SQLite wait up to 10000 ms for a lock instead of failing at once.
  // A missing value gives -1, so it can't pass for the expected zero.
  auto failed_prints = [&] {
    auto db = db::Db::open(home.config_dir() / "durnavi_pos.db").value();
    EXPECT_TRUE(db.exec("PRAGMA busy_timeout = 10000"));
    return db.query_value<std::int64_t>("SELECT COUNT(*) FROM print_log WHERE ok = 0").value().value_or(-1);
  };
  // With an open day, a Z report asked for without arguments prints; the device has no printer, so every
  // print that runs leaves a failure row.
  ASSERT_TRUE(invoke("pos_day_open", R"({"openingFloat":0})").starts_with(R"(200 {"ok":true,)"));
  // `found` is the phrase with which the refusal names what it was given. For the text body it
  // carries backslashes, because the quotes around `s` stand inside a JSON string in the answer.
  struct Case {
    std::string body, found;
  } bodies[] = {{"1", "tam sayı 1"}, {"[]", "liste"}, {R"("s")", R"(metin \"s\")"}, {"null", "null"}, {"true", "true"}};
  for (const auto& c : bodies) {
    EXPECT_EQ(invoke("pos_print_z_report", c.body),
              R"(200 {"ok":false,"error":"`pos_print_z_report` komutu çalıştırılmadı: komut bilgileri bir JSON )"
              R"(nesnesi olmalı, )" + c.found + R"( geldi"})")
        << c.body;
  }
  // The error text alone would not prove that nothing ran. A print that ran would have left a row
  // in `print_log`, so zero rows after five calls shows that the refusals came before the
  // command's work.
  EXPECT_EQ(failed_prints(), 0);

  // A text where a number belongs comes back named, with its direction marks and controls escaped.
  std::string refused = invoke("pos_print_z_report", R"({"daySessionId":"\u202eevil\u202c\u2066\u001b[2J"})");
  // The message spells the characters out as visible escapes, and JSON then doubles their
  // backslashes. U+202E is thus backslash, `u202e` in the message and has two backslashes in the
  // body.
  EXPECT_EQ(refused, R"(200 {"ok":false,"error":"`pos_print_z_report` komutunun `daySessionId` değeri geçersiz: )"
                     R"(tam sayı bekleniyordu, metin \"\\u202eevil\\u202c\\u2066\\u001b[2J\" geldi"})");
  // Undoes the JSON escaping, giving the message as the page would show it. Searching the wire
  // text would prove less, since a control character escaped by JSON alone comes back raw after
  // parsing.
  std::string error = Json::parse(refused.substr(4))["error"].get<std::string>();
  for (std::string_view raw : {"\u202E", "\u202C", "\u2066", "\x1b"}) EXPECT_EQ(error.find(raw), std::string::npos);
  EXPECT_EQ(failed_prints(), 0);

  // No body, and the empty object the page sends, still mean a call without arguments.
  EXPECT_EQ(invoke("pos_print_z_report", "{}"), R"(200 {"ok":false,"error":"kitchen hedefi icin yazici tanimlanmadi"})");
  EXPECT_EQ(invoke("pos_print_z_report", ""), R"(200 {"ok":false,"error":"kitchen hedefi icin yazici tanimlanmadi"})");
  // Two calls, two failure rows: both reached the printer step. This also shows that the zero
  // counts above were not just a query that finds nothing.
  EXPECT_EQ(failed_prints(), 2);
}

TEST_F(Bridge, MenuEditsAnswerAsThePageExpects) {
  // The blanks around the name are trimmed before it is stored, and the new store hands out id 1.
  EXPECT_EQ(invoke("pos_menu_create_category", R"({"input":{"name":" Çorba ","station":"mutfak"}})"),
            R"(200 {"ok":true,"value":{"id":1,"name":"Çorba","station":"mutfak","sort_order":0,"is_active":true}})");
  EXPECT_EQ(invoke("pos_menu_create_item", R"({"input":{"name":"Mercimek","price":-1}})"),
            R"(200 {"ok":false,"error":"fiyat negatif olamaz"})");
  // No item was stored, since the one create call was refused for its price. An unknown id answers
  // null here, not an error.
  EXPECT_EQ(invoke("pos_menu_image_path", R"({"id":1})"), R"(200 {"ok":true,"value":null})");
  EXPECT_EQ(invoke("pos_menu_images_warm", R"({"ids":[]})"), R"(200 {"ok":true,"value":null})");
}

TEST_F(Bridge, DayCommandsAnswerAsThePageExpects) {
  // Cuts the envelope away and parses the value: `200 {"ok":true,"value":null}` loses the prefix
  // and the final brace and leaves `null`. On a refusal it records a failure and returns a null
  // JSON value, so the test goes on; the prefix check is what tells that apart from a real null
  // answer.
  auto value_of = [&](const std::string& command, const std::string& body = "{}") {
    std::string got = invoke(command, body);
    constexpr std::string_view kOk = R"(200 {"ok":true,"value":)";
    EXPECT_TRUE(got.starts_with(kOk)) << command << ": " << got;
    return got.starts_with(kOk) ? Json::parse(got.substr(kOk.size(), got.size() - kOk.size() - 1)) : Json();
  };
  EXPECT_EQ(value_of("pos_day_current"), nullptr);
  EXPECT_EQ(invoke("pos_day_open", R"({"openingFloat":-1})"),
            R"(200 {"ok":false,"error":"acilis kasasi negatif olamaz"})");
  EXPECT_EQ(value_of("pos_day_open", R"({"openingFloat":100})")["z_no"], 1);
  // Counts the top-level entries of the report, so a field added to or dropped from it changes
  // this number and has to be matched here.
  EXPECT_EQ(value_of("pos_day_report").size(), 58u);
  // Compared as parsed JSON, so this line does not pin the spacing of the text, unlike the
  // `invoke` comparisons.
  EXPECT_EQ(value_of("pos_fiscal_counts"), Json::parse(R"({"pending":0,"exported":0,"skipped":0,"mode":"off"})"));
  EXPECT_EQ(value_of("pos_filtered_report", R"({"args":{"fromDay":"2026-03-05"}})")["groupTitle"], "URUN BAZLI");
  // No printer is configured on the device: the print fails with the printing path's own answer.
  for (std::string command : {"pos_print_z_report", "pos_print_eod_report", "pos_print_filtered_report"}) {
    // The three commands get the same body. `pos_print_z_report` has no use for `args` here and
    // still reaches the printer step, so an unfamiliar key does not make it refuse the call.
    EXPECT_EQ(invoke(command, R"({"args":{"fromDay":"2026-03-05"}})"),
              R"(200 {"ok":false,"error":"kitchen hedefi icin yazici tanimlanmadi"})");
  }
  // The denomination pair multiplies to 100, which agrees with `countedCash`.
  EXPECT_EQ(value_of("pos_day_close", R"({"countedCash":100,"denominations":[[100,1]]})")["counted_cash"], 100.0);
  EXPECT_EQ(value_of("pos_fiscal_flush")["pending"], 0);
  // The result is dropped, but `value_of` still checks that the call succeeded. The first day is
  // closed by now, and a second one has to be open for the carry-over close below.
  value_of("pos_day_open", R"({"openingFloat":0})");
  // Numbering goes on across days: the first day had `z_no` 1, this one has 2, and the list below
  // holds those two.
  EXPECT_EQ(value_of("pos_day_close_carry", R"({"countedCash":0})")["z_no"], 2);
  EXPECT_EQ(value_of("pos_day_list").size(), 2u);
}

TEST_F(Bridge, SyncCommandsAnswerThroughTheBridge) {
  {
    // A row the sync gave up on, written beside the running program as another writer would.
    auto db = db::Db::open(home.config_dir() / "durnavi_pos.db").value();
    // Waits for a lock held by the running bridge instead of failing at once. The enclosing block
    // ends this connection before the first command is sent.
    ASSERT_TRUE(db.exec("PRAGMA busy_timeout = 10000"));
    ASSERT_TRUE(db.run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, "
                       "idempotency_key, attempts, last_error, created_at) VALUES('order', 1, 'order.create', '{}', "
                       "'k-1', 50, 'HTTP 400', '2026-03-07T09:00:00+00:00')"));
  }
  // Goes into the expected texts as a format argument, which fmt copies unchanged. Its two closing
  // braces therefore end the value and the envelope, while braces in the format strings themselves
  // have to be doubled.
  constexpr std::string_view kTail = R"("blocked":0,"blocked_reason":null,"last_error_code":null,)"
                                     R"("clock_skew_seconds":null}})";
  // `pending`, `dead` and `pending_financial` overlap: the single row inserted above is counted in
  // the three of them.
  EXPECT_EQ(invoke("pos_sync_state"),
            fmt::format(R"(200 {{"ok":true,"value":{{"pending":1,"dead":1,"dead_other":0,"pending_financial":1,)"
                        R"("online":false,"last_sync_at":null,"last_error":null,{})",
                        kTail));
  // Requeueing takes the row out of `dead` and leaves `pending` at 1, so the row is kept and not
  // counted twice.
  EXPECT_EQ(invoke("pos_outbox_requeue_dead"),
            fmt::format(R"(200 {{"ok":true,"value":{{"pending":1,"dead":0,"dead_other":0,"pending_financial":1,)"
                        R"("online":false,"last_sync_at":null,"last_error":null,{})",
                        kTail));
  // Without a server address nothing is sent, and the answer says so: the row is still pending after the
  // cycle, and the device is not called online.
  EXPECT_EQ(invoke("pos_sync_now"),
            R"(200 {"ok":false,"error":"Senkron yapılamadı: cihaz buluta bağlı değil (sunucu adresi ya da cihaz )"
            R"(anahtarı yok) — hiçbir kayıt gönderilmedi"})");
  // The refused cycle leaves its message in `last_error`, where it was null before, while the
  // counts stay as they were after the requeue.
  EXPECT_EQ(invoke("pos_sync_state"),
            fmt::format(R"(200 {{"ok":true,"value":{{"pending":1,"dead":0,"dead_other":0,"pending_financial":1,)"
                        R"("online":false,"last_sync_at":null,"last_error":"Senkron yapılamadı: cihaz buluta )"
                        R"(bağlı değil (sunucu adresi ya da cihaz anahtarı yok) — hiçbir kayıt gönderilmedi",{})",
                        kTail));
}

TEST_F(Bridge, CounterCommandsAnswerAsThePageCallsThem) {
  EXPECT_EQ(invoke("pos_list_queue", "{}"), R"j(200 {"ok":true,"value":[]})j");
  EXPECT_EQ(invoke("pos_unpaid_counter_orders", R"j({"day":"2025-03-07"})j"), R"j(200 {"ok":true,"value":[]})j");
  EXPECT_EQ(invoke("pos_print_all_tickets", R"j({"day":null})j"),
            R"j(200 {"ok":true,"value":{"printed":0,"failed":0}})j");
  // The message ends in a parenthesis followed by a quote, which would close a plain `R"(`
  // literal. The `j` delimiter keeps it whole; the same goes for the `x` delimiter in other tests.
  EXPECT_EQ(invoke("pos_mark_counter_paid", R"j({"orderLocalId":1})j"),
            R"j(200 {"ok":false,"error":"POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)"})j");
  // The answer is not looked at here. If the day did not open, the sale below would not give the
  // answer it expects.
  invoke("pos_day_open", R"j({"openingFloat":0})j");
  // A key written twice counts with its last value. The device has no printer: the sale stands.
  EXPECT_EQ(
      invoke(
          "pos_create_order_counter",
          R"j({"input":{"payment_method":"Nakit","payment_method":"nakit","items":[{"name":"Kek","unit_price":5}]}})j"),
      R"j(200 {"ok":false,"error":"POS_ERR:PRINT_FAILED_ORDER_SAVED:Siparis kaydedildi ancak yazici hatasi: )j"
      R"j(kitchen hedefi icin yazici tanimlanmadi"})j");
  // Order 1 exists although its ticket failed, and it was already paid with `nakit`. Marking it
  // again is therefore no error: the call succeeds with the value false.
  EXPECT_EQ(invoke("pos_mark_counter_paid", R"j({"orderLocalId":1})j"), R"j(200 {"ok":true,"value":false})j");
  EXPECT_EQ(
      invoke("pos_convert_counter_to_session", R"j({"orderId":1,"tableId":4,"guestCount":2})j"),
      R"j(200 {"ok":false,"error":"yalnız öde-sonra (henüz tahsil edilmemiş) tezgah siparişleri masaya taşınabilir"})j");
  // The cancelled order comes back as `local_id` 1 with status `void`, a further proof that the
  // sale was stored in spite of the printer error.
  std::string cancelled = invoke("pos_cancel_counter_order", R"j({"orderId":1,"reason":"musteri_vazgecti"})j");
  EXPECT_TRUE(cancelled.starts_with(R"j(200 {"ok":true,"value":{"local_id":1,)j")) << cancelled;
  EXPECT_NE(cancelled.find(R"j("status":"void")j"), std::string::npos) << cancelled;
}

TEST_F(Bridge, RefundAndLoyaltyCommandsAnswerAsThePageCallsThem) {
  constexpr std::string_view kQueued =
      R"j(200 {"ok":true,"value":{"ok":false,"throttled":false,"queued":true,"cached":false,"cached_at":null,)j"
      R"j("phone":"0555","reward":null,"card":{"stamp_count":0,"total_rewards":0,"target_stamps":0,)j"
      R"j("reward_earned":false,"available_rewards":0},"error":null}})j";
  // Names day 1 before such a day exists. The same body is sent twice: first it is refused because
  // no day is open, and after the day opens it is refused because day 1, the first in a new store,
  // is today itself.
  const std::string cross_refund =
      R"j({"refDayId":1,"itemName":"Künefe","amount":10,"isCash":true,"isTip":false})j";
  const std::string refund = R"j({"input":{"order_local_id":1,"method":"nakit","reason":"x","full":true}})j";
  EXPECT_EQ(invoke("pos_cross_day_sale_refund", cross_refund),
            R"j(200 {"ok":false,"error":"gün kapalı — iade bugüne yazılamaz; önce günü açın"})j");
  invoke("pos_day_open", R"j({"openingFloat":0})j");
  EXPECT_EQ(invoke("pos_cross_day_sale_refund", cross_refund),
            R"j(200 {"ok":false,"error":"bugünü cross-gün iadeyle düzeltemezsiniz (aynı gün)"})j");
  EXPECT_EQ(invoke("pos_cross_day_cash_correction", R"j({"refDayId":1,"amountSigned":-5})j"),
            R"j(200 {"ok":false,"error":"bugünü cross-gün düzeltmeyle düzeltemezsiniz (aynı gün)"})j");
  EXPECT_EQ(invoke("pos_refund_order", refund), R"j(200 {"ok":false,"error":"siparis bulunamadi: 1"})j");
  // The bridge's device is not paired with the cloud.
  EXPECT_EQ(invoke("pos_loyalty_stamp", R"j({"phone":"0555","force":false})j"), kQueued);
  EXPECT_EQ(invoke("pos_loyalty_lookup", R"j({"phone":"0555"})j"),
            R"j(200 {"ok":false,"error":"Cihaz çevrimdışı ve bu telefon için önbellekte kayıt yok"})j");
  EXPECT_EQ(invoke("pos_loyalty_redeem", R"j({"phone":"0555","clientRedemptionId":"r-1"})j"),
            R"j(200 {"ok":false,"error":"Cihaz buluta bağlı değil (ödül kullanımı çevrimiçi gerektirir)"})j");
  EXPECT_EQ(invoke("pos_customer_lookup", R"j({"phone":"0555"})j"),
            R"j(200 {"ok":false,"error":"Çevrimdışı: müşteri kartı yalnızca çevrimiçiyken sorgulanabilir."})j");
  // Two levels of `ok` are at work: the command itself succeeded, while the coupon inside the
  // value was not accepted. Code that reads the outer flag alone would take this for a valid
  // coupon.
  EXPECT_EQ(invoke("pos_coupon_validate", R"j({"code":"YAZ","items":[{"name":"Çay","menu_item_id":1}],"posRef":""})j"),
            R"j(200 {"ok":true,"value":{"ok":false,"coupon":null,)j"
            R"j("error":"Çevrimdışı: kupon yalnızca çevrimiçiyken uygulanabilir."}})j");
}

TEST_F(Bridge, EventsStreamAsServerSentEvents) {
  // Holds the emitting side back until the stream has answered, so that the event is not sent
  // before the reader is subscribed.
  std::promise<void> connected;
  // Written by the reader thread and read by the test after `join`, so it needs no lock.
  std::string received;
  std::thread reader([&] {
    // The stream gets a client and a thread of its own because `Get` does not return while the
    // receiver asks for more; the fixture's client stays free to post the event.
    httplib::Client stream("127.0.0.1", bridge.port());
    // `received` keeps growing, so the connected marker is found again in each later chunk.
    // Without this flag `set_value` would be called twice, and the second call throws.
    bool announced = false;
    stream.Get("/events", [&](const char* data, std::size_t size) {
      // A chunk need not match an event: one may be split over several chunks or share one with
      // others. The searches therefore run on the collected text and not on `data`.
      received.append(data, size);
      if (!announced && received.find(": connected\n\n") != std::string::npos) {
        announced = true;
        connected.set_value();
      }
      // The agent's start-up status may come first: read on until the emitted event is complete.
      auto at = received.find("event: agent:job-failed");
      // Returning false makes the client end the transfer, which lets the reader thread finish.
      // That happens once the blank line closing the awaited event has arrived, not at its first
      // bytes.
      return at == std::string::npos || received.find("\n\n", at) == std::string::npos;
    });
  });
  connected.get_future().wait();
  auto r =
      client.Post("/emit/agent:job-failed", R"({"id":9007199254740993,"error":"kağıt bitti"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  // Has to come before `received` is read; it also waits until the event is complete.
  reader.join();
  // The id is 2^53 + 1, which a double can't hold: passed through one it would come out as
  // 9007199254740992. The data also shows the object written anew, with `error` ahead of `id`,
  // though it was posted the other way round.
  EXPECT_NE(received.find("event: agent:job-failed\ndata: {\"error\":\"kağıt bitti\",\"id\":9007199254740993}\n\n"),
            std::string::npos)
      << received;
  // The space makes the event name one the bridge refuses, with status 400 instead of the 204 of
  // an accepted event.
  auto bad = client.Post("/emit/bad name", "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(Bridge, ServesTheInterfaceWithItsPolicyAndProductImagesInScope) {
  auto page = client.Get("/pos/rapor");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  std::string policy = page->get_header_value("Content-Security-Policy");
  auto at = policy.find("'nonce-");
  ASSERT_NE(at, std::string::npos) << policy;
  // The marker `'nonce-` is seven characters long, so the nonce starts at `at + 7`; 32 characters
  // are taken from there. The body must carry the same value, since a browser runs a script with a
  // nonce when it matches the header.
  std::string nonce = policy.substr(at + 7, 32);
  EXPECT_NE(page->body.find("nonce=\"" + nonce + "\""), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos);

  auto version = client.Get("/_app/version.json");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  // The policy belongs to the page; a data file is served without that header.
  EXPECT_FALSE(version->has_header("Content-Security-Policy"));
  EXPECT_TRUE(parse_json(version->body).value().at("version").is_string());

  // Resolved inside the test process, which shares the temporary home's environment with the
  // child, so both mean the same directory.
  fs::path images = config::product_image_dir().value();
  testing::write_text(images / "kofte.jpg", "JPEG");
  // A real file outside the image directory, meant as the target of the climbing path below.
  testing::write_text(home.home() / "gizli.txt", "gizli");
  std::string encoded = encode_component((images / "kofte.jpg").string());
  auto image = client.Get(("/asset/" + encoded).c_str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->body, "JPEG");
  // Encoding leaves dots alone but turns the slashes into `%2F`. The `..` steps thus travel inside
  // a single URL segment and reach the bridge as written, so the scope check has to deal with them
  // after decoding. The expected 403 is a refusal, not a missing file.
  auto outside =
      client.Get(("/asset/" + encode_component((images / ".." / ".." / ".." / "gizli.txt").string())).c_str());
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 403);
}

TEST_F(Bridge, BusinessAndCartCommandsAnswerByName) {
  EXPECT_EQ(invoke("pos_business_is_multi"), R"(200 {"ok":true,"value":false})");
  // The new business gets id 2, so one was there already, and creating it turns
  // `pos_business_is_multi` from false to true. The comparison stops at `uid`, whose value the
  // test does not know beforehand.
  std::string made = invoke("pos_business_create", R"({"name":" Bar ","shortCode":"B","color":"#123456"})");
  EXPECT_TRUE(made.starts_with(R"(200 {"ok":true,"value":{"id":2,"name":"Bar","short_code":"B","color":"#123456",)"
                               R"("is_active":true,"sort_order":1,"server_id":null,"uid":")"))
      << made;
  EXPECT_EQ(invoke("pos_business_is_multi"), R"(200 {"ok":true,"value":true})");
  EXPECT_EQ(invoke("pos_business_set_printer", R"({"id":99})"), R"(200 {"ok":false,"error":"işletme bulunamadı: 99"})");
  // `linesJson` is a string holding JSON, not an array; the cart counts as empty once that inner
  // text has been read.
  EXPECT_EQ(invoke("pos_cart_park", R"({"mode":"counter","linesJson":"[]"})"),
            R"(200 {"ok":false,"error":"boş sepet park edilemez"})");
  EXPECT_EQ(invoke("pos_business_conflict_status"), R"(200 {"ok":true,"value":[]})");
}

TEST_F(Bridge, CustomerAccountsAnswerThroughTheBridge) {
  // Blanks are trimmed from both fields, and a phone made of nothing but blanks is stored as null
  // rather than as an empty text.
  std::string created = invoke("pos_ar_create_account", R"({"input":{"name":" Ayşe ","phone":"  "}})");
  EXPECT_TRUE(created.starts_with(R"(200 {"ok":true,"value":{"local_id":1,"uid":")")) << created;
  EXPECT_NE(created.find(R"("name":"Ayşe","phone":null,"balance":0.0,"note":null,)"), std::string::npos) << created;
  // The account was created without a limit, so a charge of 5 exceeds nothing.
  EXPECT_EQ(invoke("pos_ar_would_exceed_limit", R"({"accountId":1,"charge":5})"), R"(200 {"ok":true,"value":false})");
  EXPECT_EQ(invoke("pos_ar_record_debit", R"({"accountId":1,"amount":5})"),
            R"(200 {"ok":false,"error":"manuel borç için gerekçe (not) zorunludur"})");
  EXPECT_EQ(invoke("pos_campaign_quote", R"({"items":[{"name":"Çay","qty":2,"unit_price":10}]})"),
            R"(200 {"ok":true,"value":null})");
}

TEST_F(Bridge, BusinessReportsAnswerByName) {
  EXPECT_EQ(invoke("pos_business_breakdown", "{}"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_business_settlement", R"({"day":"2025-03-10","to":null})"), R"(200 {"ok":true,"value":[]})");
  // The wrong type is named with its value, as for other refused arguments; the command does not
  // fall back to treating `from` as absent.
  EXPECT_EQ(invoke("pos_business_settlement", R"({"from":1})"),
            R"(200 {"ok":false,"error":"`pos_business_settlement` komutunun `from` değeri geçersiz: metin )"
            R"(bekleniyordu, tam sayı 1 geldi"})");
  const std::string none = R"(200 {"ok":true,"value":[]})";
  for (std::string command : {"pos_business_product_profit", "pos_business_payment_breakdown", "pos_business_hourly",
                              "pos_business_staff_sales", "pos_business_companion_usage"}) {
    EXPECT_EQ(invoke(command, R"({"day":"2025-03-10"})"), none) << command;
  }
  EXPECT_EQ(invoke("pos_business_consumption", R"({"source":"bedelsiz"})"), none);
  // Differs from the accepted call above by its capital letter alone: the channel name is matched
  // with regard to case.
  EXPECT_EQ(invoke("pos_business_consumption", R"({"source":"Bedelsiz"})"),
            R"x(200 {"ok":false,"error":"gecersiz kanal (yalniz 'personel' veya 'bedelsiz')"})x");
  // An empty store counts as consistent, because the expected and the allocated sums are both
  // zero.
  EXPECT_EQ(invoke("pos_business_verify"),
            R"(200 {"ok":true,"value":{"ok":true,"expected_gross_cents":0,"allocated_gross_cents":0,)"
            R"("expected_discount_cents":0,"allocated_discount_cents":0,"message":"İşletme dağıtımı tutarlı."}})");
  EXPECT_EQ(invoke("pos_business_cross_amends"), R"(200 {"ok":true,"value":{"rows":[],"net_shift":[]}})");
  EXPECT_EQ(invoke("pos_business_cross_basket"),
            R"(200 {"ok":true,"value":{"total_orders":0,"single_counts":[],"cross_orders":0,)"
            R"("cross_avg_basket_cents":0,"single_avg_basket_cents":0,"cross_revenue_share_pct":[]}})");
}

TEST_F(Bridge, SettingsCommandsAnswerByName) {
  std::string got = invoke("pos_get_settings", "{}");
  EXPECT_TRUE(got.starts_with(R"(200 {"ok":true,"value":{"pos_mode":"tezgah","customer_slip_enabled":false,)")) << got;
  // A partial input is accepted for many settings, but `customer_slip_enabled` is required, so the
  // other calls in this test carry it.
  EXPECT_EQ(invoke("pos_set_settings", R"({"input":{"pos_mode":"masa"}})"),
            R"(200 {"ok":false,"error":"`pos_set_settings` komutunun `input` değeri geçersiz: )"
            R"(`customer_slip_enabled` alanı eksik"})");
  // Both corrections are checked in one call: a rate with three decimals, and an urgent limit of 4
  // minutes that lies below the warning limit of 8.
  got = invoke("pos_set_settings", R"({"input":{"customer_slip_enabled":true,"quick_sale_vat_rate":1.005,)"
                                   R"("kds_warn_minutes":8,"kds_urgent_minutes":4}})");
  // The nearest double to 1.005 lies just below it, and times 100 it gives 100.49999999999999.
  // Plain rounding of that product would end at 1.0, so the expected 1.01 pins rounding by the
  // decimal value.
  EXPECT_NE(got.find(R"("quick_sale_vat_rate":1.01,)"), std::string::npos) << got;
  // The urgent limit is raised to the warning limit, 4 to 8, instead of the input being refused.
  EXPECT_NE(got.find(R"("kds_warn_minutes":8,"kds_urgent_minutes":8,)"), std::string::npos) << got;
  EXPECT_EQ(invoke("pos_set_settings", R"({"input":{"customer_slip_enabled":true,"fiscal_mode":"FILE"}})"),
            R"x(200 {"ok":false,"error":"gecersiz fiscal_mode: 'FILE' (desteklenen: [\"off\", \"file\"])"})x");
}

TEST_F(Bridge, MenuSnapshotAndCapabilitiesAnswerThroughTheBridge) {
  EXPECT_EQ(invoke("pos_get_menu"), R"(200 {"ok":true,"value":{"categories":[],"items":[],"synced_at":null}})");
  EXPECT_EQ(invoke("pos_get_capabilities"),
            R"(200 {"ok":true,"value":{"cap_reports":true,"cap_stock":true,"cap_menu_edit":true,"cap_discount":true,)"
            R"("cap_void":true,"cap_multi_staff":true}})");
  {
    // Written beside the running program as another writer would; the items table in the shape of a store
    // whose columns still allow NULL.
    auto db = db::Db::open(home.config_dir() / "durnavi_pos.db").value();
    ASSERT_TRUE(db.exec("PRAGMA busy_timeout = 10000"));
    // The rows are chosen for their edge cases. Item 10 has NULL in the nullable columns, and item
    // 11 has them filled. Modifier 99 and one link point at group 999, which does not exist, and
    // another link names the missing item 500. Several rows are inserted against their sort order,
    // so that insertion order can't pass for sorting.
    ASSERT_TRUE(db.exec(
        "DROP TABLE menu_items;"
        "CREATE TABLE menu_items(id INTEGER PRIMARY KEY, category_id INTEGER, name TEXT NOT NULL, price REAL NOT NULL "
        "DEFAULT 0, is_available INTEGER NOT NULL DEFAULT 1, sort_order INTEGER NOT NULL DEFAULT 0, is_box_menu "
        "INTEGER NOT NULL DEFAULT 0, business_id INTEGER NOT NULL DEFAULT 1, cost_cents INTEGER NOT NULL DEFAULT 0, "
        "no_solo_ticket INTEGER, image_url TEXT, image_rev INTEGER, image_local TEXT);"
        "INSERT INTO menu_categories(id, name, station, sort_order, is_active) VALUES(1, 'Tatlı', NULL, 2, 0), "
        "(3, 'İçecek', NULL, 1, 1), (2, 'Çorba', 'mutfak', 1, 1);"
        "INSERT INTO menu_items VALUES(10, 2, 'Mercimek', 45.5, 1, 1, 0, 1, 1200, NULL, NULL, NULL, NULL), "
        "(11, NULL, 'Ezogelin', 50, 0, 1, 1, 2, 0, 1, 'https://x/e.jpg', 3, '/c/11.jpg');"
        "INSERT INTO menu_modifier_groups(id, name, type, is_required, min_select, max_select, sort_order) VALUES"
        "(7, 'Ekmek', 'single', 1, 1, 1, 2), (8, 'Sos', 'multi', 0, 0, 3, 1);"
        "INSERT INTO menu_modifiers(id, group_id, name, price_delta, is_default, max_qty, sort_order) VALUES"
        "(70, 7, 'Lavaş', 0, 1, 1, 1), (71, 7, 'Pide', 2.5, 0, 2, 0), (99, 999, 'Yetim', 0, 0, 1, 0);"
        "INSERT INTO menu_item_modifier_groups VALUES(10, 7), (11, 7), (10, 8), (10, 999), (500, 7);"
        "INSERT INTO meta(key, value) VALUES('menu_synced_at', '2026-03-07T11:00:00+00:00'), "
        "('cap_discount_void', '0'), ('cap_reports', 'false'), ('cap_stock', '')"));
  }
  // Pide comes before Lavaş because its `sort_order` is 0 against 1, though its id is higher. The
  // text is used as a format argument for both items, so its braces are single.
  constexpr std::string_view kBread =
      R"({"id":7,"name":"Ekmek","type":"single","is_required":true,"min_select":1,"max_select":1,"options":[)"
      R"({"id":71,"name":"Pide","price_delta":2.5,"is_default":false,"max_qty":2},)"
      R"({"id":70,"name":"Lavaş","price_delta":0.0,"is_default":true,"max_qty":1}]})";
  // Category 1 is listed although inactive. Item 10 has the group Sos (sort 1) before Ekmek (sort
  // 2), and its links to missing rows are dropped without an error. Its NULLs are answered as
  // `no_solo_ticket` false and `image_rev` 0, while `image_url` and `image_local` stay null.
  EXPECT_EQ(
      invoke("pos_get_menu"),
      fmt::format(R"(200 {{"ok":true,"value":{{"categories":[)"
                  R"({{"id":2,"name":"Çorba","station":"mutfak","sort_order":1,"is_active":true}},)"
                  R"({{"id":3,"name":"İçecek","station":null,"sort_order":1,"is_active":true}},)"
                  R"({{"id":1,"name":"Tatlı","station":null,"sort_order":2,"is_active":false}}],"items":[)"
                  R"({{"id":10,"category_id":2,"name":"Mercimek","price":45.5,"is_available":true,"sort_order":1,)"
                  R"("modifier_groups":[{{"id":8,"name":"Sos","type":"multi","is_required":false,"min_select":0,)"
                  R"("max_select":3,"options":[]}},{}],"is_box_menu":false,"no_solo_ticket":false,"business_id":1,)"
                  R"("cost_cents":1200,"image_url":null,"image_rev":0,"image_local":null}},)"
                  R"({{"id":11,"category_id":null,"name":"Ezogelin","price":50.0,"is_available":false,"sort_order":1,)"
                  R"("modifier_groups":[{}],"is_box_menu":true,"no_solo_ticket":true,"business_id":2,"cost_cents":0,)"
                  R"("image_url":"https://x/e.jpg","image_rev":3,"image_local":"/c/11.jpg"}}],)"
                  R"("synced_at":"2026-03-07T11:00:00+00:00"}}}})",
                  kBread, kBread));
  // One stored key, `cap_discount_void` with `0`, switches off both `cap_discount` and `cap_void`.
  // The texts `false` and the empty one do not switch off `cap_reports` and `cap_stock`.
  EXPECT_EQ(invoke("pos_get_capabilities"),
            R"(200 {"ok":true,"value":{"cap_reports":true,"cap_stock":true,"cap_menu_edit":true,"cap_discount":false,)"
            R"("cap_void":false,"cap_multi_staff":true}})");
}

// A fresh connection to the bridge with `request` written on it, or -1.
int send_raw(int port, std::string_view request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval bound{30, 0};  // not a timing check: a starved server would otherwise never answer
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // `MSG_NOSIGNAL` makes a send on a connection the other side has closed return an error; without
  // it SIGPIPE could end the whole test program.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  // The descriptor now belongs to the caller, who has to close it. On the failure path it was
  // closed here, so -1 leaves nothing to release.
  return fd;
}

// A raw connection asking for the event stream; answers the status line of the reply ("" when none came
// within the failure bound).
class RawStream {
 public:
  // The constructor returns once the status line is complete, so a caller making many of these has
  // them accepted or refused one after another. It reads a single byte at a time in order to stop
  // right after the line end.
  explicit RawStream(int port) : fd_(send_raw(port, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
    if (fd_ < 0) return;
    char c;
    while (!status_.ends_with("\r\n") && ::recv(fd_, &c, 1, 0) == 1) status_.push_back(c);
  }
  // The connection stays open for the object's life; the test below relies on this to keep the
  // streams occupied.
  ~RawStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor, and the second destructor would close it again, perhaps
  // after the number had gone to another socket.
  RawStream(const RawStream&) = delete;
  RawStream& operator=(const RawStream&) = delete;
  const std::string& status() const { return status_; }

 private:
  int fd_;
  std::string status_;
};

TEST_F(Bridge, EventStreamsCannotTakeTheThreadsCommandsNeed) {
  // Keeps the accepted connections open until the test ends. The pointers are needed because
  // `RawStream` can be neither copied nor moved, which a vector of the objects themselves would
  // require when growing.
  std::vector<std::unique_ptr<RawStream>> streams;
  std::map<std::string, int> statuses;
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<RawStream>(bridge.port()));
    ++statuses[streams.back()->status()];
  }
  // 16 streams are accepted and the other 24 of the 40 are refused with 503. A connection without
  // a reply would be counted under an empty key and fail the comparison too.
  EXPECT_EQ(statuses,
            (std::map<std::string, int>{{"HTTP/1.1 200 OK\r\n", 16}, {"HTTP/1.1 503 Service Unavailable\r\n", 24}}));
  // With every stream it allows still open, a command is answered.
  EXPECT_EQ(invoke("updater_active"), R"(200 {"ok":true,"value":true})");
}

// One request exactly as written; answers the reply with the body its Content-Length gives, or what came
// before the connection ended.
std::string raw_exchange(int port, std::string_view request) {
  int fd = send_raw(port, request);
  std::string reply;
  char buffer[4096];
  // With a descriptor of -1 the loop is skipped and the reply stays empty. Waiting for the
  // connection to end would not do, since a connection kept alive stays open until the receive
  // timeout.
  while (fd >= 0) {
    auto head_end = reply.find("\r\n\r\n");
    // If the header is missing this is `npos`, the largest value, so the test `length_at <
    // head_end` fails; it fails as well when the words stand in the body.
    auto length_at = reply.find("Content-Length: ");
    // The 4 is the length of the blank line and the 16 that of `Content-Length: `. With `head_end`
    // at 100 and a length of 20, the reply is complete at 124 bytes. `std::stoul` stops by itself
    // at the line end.
    if (head_end != std::string::npos && length_at < head_end &&
        reply.size() >= head_end + 4 + std::stoul(reply.substr(length_at + 16)))
      break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Covers the end of the connection, an error and the receive timeout alike; what has arrived
    // so far is returned.
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  return reply;
}

TEST_F(Bridge, RefusedRequestsAnswerTheEnvelope) {
  // Neither a length nor chunks: no body at all, on a connection kept alive.
  std::string no_body = raw_exchange(bridge.port(), "POST /invoke/has_config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(no_body.starts_with("HTTP/1.1 400 ")) << no_body;
  EXPECT_TRUE(
      no_body.ends_with("\r\n\r\n"
                        R"({"ok":false,"error":"istek govdesi yok: Content-Length ya da parcali gonderim gerekli"})"))
      << no_body;
  // A path with no route gets the same JSON envelope, so the page can read the refusal like a
  // failed command.
  auto unknown = client.Post("/bilinmeyen", "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(fmt::format("{} {}", unknown->status, unknown->body),
            R"(404 {"ok":false,"error":"istek reddedildi: HTTP 404"})");
}

// The length of the listen queue of the loopback TCP socket listening on `port`, as the kernel reports it
// (its socket diagnostics: a listening socket's write queue is its backlog); -1 when none is found.
int listen_backlog(int port) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  // Header and request must lie directly behind one another, because they are sent as one netlink
  // message whose length is `sizeof ask`.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // A dump asks for the whole list of matching sockets instead of one. The answer may come as
  // several datagrams, hence the outer loop that reads until the end message.
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  // The states are a bit mask, so this picks listening sockets and leaves out the connections that
  // share the same local port.
  ask.request.idiag_states = 1u << TCP_LISTEN;
  int backlog = -1;
  // A failed send, which includes the case that no socket could be opened, skips the loop and
  // leaves the result at -1.
  bool done = ::send(fd, &ask, sizeof ask, 0) < 0;
  // The bytes are read in place as `nlmsghdr`, so the array needs that type's alignment, which a
  // plain `char` array does not promise.
  alignas(nlmsghdr) char buffer[16384];
  while (!done) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    // One datagram may hold several messages. `NLMSG_NEXT` moves to the next one and lowers
    // `left`, and `NLMSG_OK` ends the loop when what remains is too short for a message.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        // `break` leaves just the inner loop; the flag ends the outer one, which would otherwise
        // wait for a datagram that does not come.
        done = true;
        break;
      }
      auto* socket = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
      // The kernel reports the port in network byte order, so it is converted before the
      // comparison.
      if (ntohs(socket->id.idiag_sport) == port) backlog = static_cast<int>(socket->idiag_wqueue);
    }
  }
  ::close(fd);
  return backlog;
}

TEST_F(Bridge, QueuesUpTo128PendingConnections) {
  EXPECT_EQ(listen_backlog(bridge.port()), 128);
}

// The bridge starts as the program does (umask 077, explicit modes): after a fresh start, a backup, a
// restore applied at the next start and the logs of both runs, nothing in its home is readable by others.
TEST_F(Bridge, EverythingItWritesIsPrivateToTheUser) {
  std::string backup = parse_json(invoke("pos_backup_now").substr(4)).value()["value"]["path"].get<std::string>();
  // The restore is merely noted by this call. The running store is not exchanged; that happens
  // when the program starts again.
  std::string marker = invoke("pos_restore_backup", to_text(Json{{"path", backup}}));
  ASSERT_TRUE(marker.starts_with(R"(200 {"ok":true)")) << marker;
  // The first process must be gone before another one starts on the same home. `stop` resets its
  // process id, so the fixture's destructor does not signal it again.
  bridge.stop();
  {
    // Inherits the same environment, hence the same home, but listens on a new port, so it needs
    // its own client. The end of the block stops it, and the files are inspected after that.
    BridgeProcess restarted;
    httplib::Client again{"127.0.0.1", restarted.port()};
    auto listed = again.Post("/invoke/pos_list_backups", "", "application/json");
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->body.starts_with(R"({"ok":true)")) << listed->body;
  }
  bool restored = false, logged = false;
  for (const auto& e : fs::directory_iterator(config::config_dir()))
    restored |= e.path().filename().string().starts_with("pre-restore-");
  for (const auto& e : fs::directory_iterator(config::logs_dir()))
    logged |= e.path().filename().string().starts_with("agent.log.");
  // Without these two checks the privacy check could succeed simply because the restore or the
  // logs had left no files to look at.
  EXPECT_TRUE(restored);
  EXPECT_TRUE(logged);
  // Compared with an empty list rather than by its size, so a failure prints the offending
  // entries.
  EXPECT_EQ(testing::entries_not_private(home.home()), std::vector<std::string>{});
}

TEST_F(Bridge, StockCommandsAnswerAsThePageCallsThem) {
  std::string created = invoke("pos_stock_create", R"({"input":{"name":"Un","unit":"kg","qty_on_hand":2.005}})");
  EXPECT_TRUE(created.starts_with(R"(200 {"ok":true,"value":{"local_id":1,"uid":")")) << created;
  // The quantity keeps its three decimals; it is not rounded to two places as the tax rate in the
  // settings is.
  EXPECT_NE(created.find(R"("name":"Un","unit":"kg","qty_on_hand":2.005,)"), std::string::npos) << created;
  // The heading is row 1, so the single data row is reported as `row_no` 2. Its name `un` differs
  // in case from the stored `Un` and is still recognised, which makes the action an update and not
  // a create.
  testing::write_text(home.config_dir() / "stok.csv", "Ad,Miktar\nun,3\n");
  std::string path = (home.config_dir() / "stok.csv").string();
  EXPECT_EQ(invoke("pos_stock_import_preview", Json{{"path", path}}.dump()),
            R"(200 {"ok":true,"value":{"rows":[{"row_no":2,"action":"update",)"
            R"("resolved":"Güncelle 'un' | birim=adet miktar=3 min=-","raw":{"ad":"un","miktar":"3"}}],)"
            R"("errors":[],"totals":{"create":0,"update":1,"skip":0}}})");
  // The file lies in the configuration directory, so this path in the home names nothing; the
  // system's error code 2 comes through in the message.
  EXPECT_EQ(invoke("pos_stock_import_commit", Json{{"path", (home.home() / "stok.csv").string()}}.dump()),
            R"x(200 {"ok":false,"error":"dosya bulunamadı: böyle bir dosya ya da dizin yok (sistem hata kodu 2)"})x");
}

TEST_F(Bridge, TipAndStaffReportCommandsAnswerByName) {
  EXPECT_EQ(invoke("pos_set_session_tip", R"({"sessionId":3,"tip":-1})"),
            R"(200 {"ok":false,"error":"bahşiş negatif/geçersiz olamaz"})");
  EXPECT_EQ(invoke("pos_tip_report", R"({"fromDay":"2025-03-07"})"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_distribute_tip_pool", R"({"mode":"esit"})"), R"(200 {"ok":true,"value":[]})");
  // The same empty pool that gives an empty list when it is merely distributed is an error when
  // the distribution is to be applied.
  EXPECT_EQ(invoke("pos_apply_tip_distribution", R"({"mode":"esit","fromDay":"2025-03-07"})"),
            R"(200 {"ok":false,"error":"dagitilacak bahsis havuzu yok"})");
  EXPECT_EQ(invoke("pos_staff_sales", R"({"day":"2025-03-07"})"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_staff_audit_report", R"({"fromDay":"x"})"),
            R"x(200 {"ok":false,"error":"gecersiz gun anahtari: x: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"})x");
  EXPECT_EQ(invoke("pos_audit_log_list", R"({"limit":0})"), R"(200 {"ok":true,"value":[]})");
}

TEST_F(Bridge, TableServiceCommandsAnswerByName) {
  const std::string none = R"(200 {"ok":true,"value":[]})";
  EXPECT_EQ(invoke("pos_list_tables"), none);
  // The table need not exist for this answer: the closed day is reported although
  // `pos_list_tables` just returned an empty list.
  EXPECT_EQ(invoke("pos_open_session", R"({"tableId":3,"guestCount":2})"),
            R"x(200 {"ok":false,"error":"POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)"})x");
  EXPECT_EQ(invoke("pos_get_session", R"({"sessionId":1})"), R"(200 {"ok":false,"error":"adisyon bulunamadi: 1"})");
  EXPECT_EQ(invoke("pos_get_order", R"({"orderId":1})"), R"(200 {"ok":false,"error":"siparis bulunamadi: 1"})");
  EXPECT_EQ(invoke("pos_set_session_note", R"({"sessionId":1,"note":"x"})"),
            R"(200 {"ok":false,"error":"açık adisyon bulunamadı: 1"})");
  EXPECT_EQ(invoke("pos_update_session_guests", R"({"sessionId":1,"guestCount":3})"),
            R"(200 {"ok":false,"error":"adisyon bulunamadi: 1"})");
  EXPECT_EQ(invoke("pos_assign_session_waiter", R"({"sessionId":1,"staffId":null})"),
            R"(200 {"ok":false,"error":"açık adisyon bulunamadı: 1"})");
  EXPECT_EQ(invoke("pos_bundle_consumption", R"({"sessionId":1})"), none);
  EXPECT_EQ(invoke("pos_stale_price_items", R"({"day":"2025-03-07"})"), none);
  // Compared up to `total_revenue` alone; the rest of the report is not pinned by this test.
  EXPECT_TRUE(invoke("pos_end_of_day", R"({"day":"2025-03-07"})")
                  .starts_with(R"(200 {"ok":true,"value":{"day":"2025-03-07","products":[],"total_revenue":0.0,)"));
  EXPECT_EQ(invoke("pos_closed_sessions", R"({"day":"2025-03-07"})"), none);
  EXPECT_EQ(invoke("pos_closed_session_orders", R"({"sessionId":1})"), none);
}

TEST_F(Bridge, OrderCommandsAnswerByName) {
  struct Case {
    std::string command, body, answer;
  };
  // Nothing has been stored, so id 1 leads nowhere in these calls. The order of the checks shows
  // in `pos_amend_order_item`: order 1 is missing too, yet the negative quantity is what gets
  // reported. The status is the same for the whole table and is added when comparing.
  for (const Case& c : std::vector<Case>{
           {"pos_send_order", R"j({"input":{"session_id":1,"items":[{"name":"Çay"}]},"clientRequestId":"a"})j",
            R"j({"ok":false,"error":"adisyon bulunamadi: 1"})j"},
           {"pos_quick_item_add", R"j({"sessionId":1,"name":"Çay","unitPrice":5,"qty":1})j",
            R"j({"ok":false,"error":"adisyon bulunamadi: 1"})j"},
           {"pos_reprint_ticket", R"j({"orderId":1})j", R"j({"ok":false,"error":"siparis bulunamadi: 1"})j"},
           {"pos_reprint_masa_ticket", R"j({"orderId":1})j", R"j({"ok":false,"error":"siparis bulunamadi: 1"})j"},
           {"pos_set_order_status", R"j({"orderId":1,"status":"hazir"})j",
            R"j({"ok":false,"error":"tezgah siparisi bulunamadi ya da void: 1"})j"},
           {"pos_move_order_items", R"j({"fromOrderId":1,"itemIds":[2],"targetSessionId":3})j",
            R"j({"ok":false,"error":"siparis bulunamadi: 1"})j"},
           {"pos_amend_order_item", R"j({"orderId":1,"itemId":2,"newQty":-1,"reason":"diger"})j",
            R"j({"ok":false,"error":"adet negatif olamaz"})j"},
           {"pos_void_order", R"j({"orderId":1,"reason":"diger"})j",
            R"j({"ok":false,"error":"siparis bulunamadi: 1"})j"},
       }) {
    EXPECT_EQ(invoke(c.command, c.body), "200 " + c.answer) << c.command;
  }
}

TEST_F(Bridge, PaymentCloseAndCorrectionCommandsAnswerByName) {
  const std::string missing = R"j({"ok":false,"error":"adisyon bulunamadi: 1"})j";
  struct Case {
    std::string command, body, answer;
  };
  // Two cases stand apart from the missing session. The duplicate check answers false for it
  // instead of an error, and `pos_update_order` rejects the empty item list before it reports that
  // order 1 does not exist.
  for (const Case& c : std::vector<Case>{
           {"pos_add_session_payment", R"j({"sessionId":1,"method":"nakit","amount":5,"idemUid":null})j", missing},
           {"pos_check_duplicate_charge", R"j({"sessionId":1,"method":"kart","amount":5})j",
            R"j({"ok":true,"value":false})j"},
           {"pos_session_payment_status", R"j({"sessionId":1})j", missing},
           {"pos_close_session", R"j({"sessionId":1,"serviceCharge":0,"paymentMethod":"nakit","force":true})j",
            missing},
           {"pos_close_session_split", R"j({"sessionId":1,"serviceCharge":0,"splits":[]})j", missing},
           {"pos_preview_receipt", R"j({"kind":"bill","sessionId":1})j", missing},
           {"pos_print_bill_preview", R"j({"sessionId":1})j", missing},
           {"pos_update_order", R"j({"orderId":1,"input":{"payment_method":"nakit","items":[]},"reprint":true})j",
            R"j({"ok":false,"error":"bos siparis kaydedilemez"})j"},
           {"pos_change_payment_method", R"j({"orderId":1,"paymentMethod":"kart"})j",
            R"j({"ok":false,"error":"tezgah siparisi bulunamadi veya zaten iptal: 1"})j"},
       }) {
    EXPECT_EQ(invoke(c.command, c.body), "200 " + c.answer) << c.command;
  }
}

TEST_F(Bridge, ShiftCashAndExpenseCommandsAnswerByName) {
  struct Case {
    std::string command, body, answer;
  };
  // No day is open here. Reading commands differ in how they take that: `pos_shift_current` gives
  // null and `pos_cash_movements` an empty list, while `pos_shift_list` is an error.
  // `pos_shift_handover` reports the wrong PIN ahead of the missing shift.
  for (const Case& c : std::vector<Case>{
           {"pos_shift_current", "", R"j({"ok":true,"value":null})j"},
           {"pos_shift_list", "", R"j({"ok":false,"error":"Acik gun yok"})j"},
           {"pos_shift_open", R"j({"openingFloat":0})j",
            R"j({"ok":false,"error":"Vardiya açmak için önce günü açın (açık gün yok)"})j"},
           {"pos_shift_close", R"j({"countedCash":0})j",
            R"j({"ok":false,"error":"açık vardiya yok — kapatılacak vardiya bulunamadı"})j"},
           {"pos_shift_handover", R"j({"countedCash":0,"newStaffPin":"1234"})j",
            R"j({"ok":false,"error":"POS_ERR:WRONG_PIN:PIN hatalı"})j"},
           {"pos_shift_x_report", "", R"j({"ok":false,"error":"açık vardiya yok — X raporu için önce vardiya açın"})j"},
           {"pos_print_shift_report", "",
            R"j({"ok":false,"error":"açık vardiya yok — X raporu için önce vardiya açın"})j"},
           {"pos_cash_movements", "", R"j({"ok":true,"value":[]})j"},
           {"pos_cash_movement_add", R"j({"kind":"paid_in","amount":5,"reason":"diger"})j",
            R"j({"ok":false,"error":"gun kapali — kasa hareketi eklenemez"})j"},
           {"pos_cash_movement_edit",
            R"j({"localId":5,"kind":"paid_in","amount":5,"reason":"diger","editReason":"x"})j",
            R"j({"ok":false,"error":"kasa hareketi bulunamadı (#5)"})j"},
           {"pos_cash_movement_delete", R"j({"localId":5,"deleteReason":"x"})j",
            R"j({"ok":false,"error":"kasa hareketi bulunamadı (#5)"})j"},
           {"pos_open_drawer", "", R"j({"ok":false,"error":"kitchen hedefi icin yazici tanimlanmadi"})j"},
           {"pos_open_drawer_manual", R"j({"reason":"kontrol"})j",
            R"j({"ok":false,"error":"gun kapali — cekmece acilisi kaydedilemez"})j"},
           {"pos_drawer_no_sale_report", "", R"j({"ok":false,"error":"gün kapalı"})j"},
           {"pos_expense_create",
            R"j({"input":{"supplier":"Metro","category":"x","amount_cents":1,"payment_method":"nakit"}})j",
            R"j({"ok":false,"error":"geçersiz kategori: x"})j"},
           {"pos_expense_cancel", R"j({"id":1})j", R"j({"ok":false,"error":"gider bulunamadı: 1"})j"},
           {"pos_expense_list_day", "", R"j({"ok":true,"value":[]})j"},
           {"pos_expense_list_range", R"j({"day":"2025-03-07"})j", R"j({"ok":true,"value":[]})j"},
       }) {
    EXPECT_EQ(invoke(c.command, c.body), "200 " + c.answer) << c.command;
  }
}

TEST_F(Bridge, KitchenAndStaffMealCommandsAnswerByName) {
  const std::string offline = "Cihaz buluta bağlı değil (mutfak onayı çevrimiçi gerektirir)";
  const std::string meal_missing =
      "iptal edilebilir personel tuketimi bulunamadi (yalniz BUGUNUN kaydi iptal edilebilir): 1";
  const std::string comp_missing =
      "iptal edilebilir bedelsiz kaydi bulunamadi (yalniz BUGUNUN kaydi iptal edilebilir): 1";
  struct Case {
    std::string command, body, answer;
  };
  // The device is not connected to a cloud, but the step from `ready` back to `prepping` is
  // refused as such, before the connection is asked for. The negative limit of
  // `pos_print_failures_recent` gives an empty list and not an error.
  for (const Case& c : std::vector<Case>{
           {"pos_kds_set_prepared", R"j({"orderServerId":1,"prepared":true})j",
            R"j({"ok":false,"error":")j" + offline + R"j("})j"},
           {"pos_kds_set_prepping", R"j({"orderServerId":1,"currentStatus":"ready"})j",
            R"j({"ok":false,"error":"Geçersiz KDS geçişi: ready → prepping"})j"},
           {"pos_kds_set_remote_prepared", R"j({"orderId":1,"prepared":false})j",
            R"j({"ok":false,"error":")j" + offline + R"j("})j"},
           {"pos_kds_prepared_ids", "", R"j({"ok":true,"value":null})j"},
           {"pos_upcoming_reservations", "", R"j({"ok":true,"value":[]})j"},
           {"pos_remote_item_dupe_check", R"j({"tableId":1,"itemName":"Çay","withinSecs":null})j",
            R"j({"ok":true,"value":null})j"},
           {"pos_print_failures_today", "", R"j({"ok":true,"value":0})j"},
           {"pos_print_failures_recent", R"j({"limit":-1})j", R"j({"ok":true,"value":[]})j"},
           {"pos_create_personnel_consumption", R"j({"input":{"items":[]}})j",
            R"j({"ok":false,"error":"bos personel tuketimi kaydedilemez"})j"},
           {"pos_create_bedelsiz", R"j({"input":{"items":[{"name":"Çay"}],"reason":"diger"}})j",
            R"j({"ok":false,"error":"POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)"})j"},
           {"pos_void_personnel_order", R"j({"orderId":1})j", R"j({"ok":false,"error":")j" + meal_missing + R"j("})j"},
           {"pos_void_bedelsiz_order", R"j({"orderId":1})j", R"j({"ok":false,"error":")j" + comp_missing + R"j("})j"},
           {"pos_personnel_report", "", R"j({"ok":true,"value":[]})j"},
           {"pos_bedelsiz_report", R"j({"day":"2025-03-07"})j", R"j({"ok":true,"value":[]})j"},
           {"pos_personnel_report_by_staff", R"j({"fromDay":"2025-03-01","toDay":"2025-03-31"})j",
            R"j({"ok":true,"value":[]})j"},
           {"pos_list_source_orders", R"j({"source":"counter"})j",
            R"j({"ok":false,"error":"gecersiz kaynak: counter"})j"},
       }) {
    EXPECT_EQ(invoke(c.command, c.body), "200 " + c.answer) << c.command;
  }
}

TEST_F(Bridge, CheckCorrectionAndCardIntentCommandsAnswerByName) {
  const std::string missing = R"j({"ok":false,"error":"adisyon bulunamadi: 1"})j";
  struct Case {
    std::string command, body, answer;
  };
  // Merging a session with itself is refused for that reason although session 1 does not exist
  // either, so that check comes before the lookup.
  for (
      const Case& c : std::vector<Case>{
          {"pos_add_session_payment_account", R"j({"sessionId":1,"amount":5,"accountId":1,"idemUid":"k"})j", missing},
          {"pos_change_session_payment", R"j({"sessionId":1,"newMethod":"kart","mealCardProvider":null})j",
           R"j({"ok":false,"error":"Kapanış buluta işlendi — ödeme tipini düzeltmek için adisyonu geri açıp yeniden kapatın."})j"},
          {"pos_refund_session_payment", R"j({"sessionId":1,"amount":5,"method":"nakit","reason":"x"})j", missing},
          {"pos_transfer_session", R"j({"sessionId":1,"targetTableId":2})j", missing},
          {"pos_merge_sessions", R"j({"sourceSessionId":1,"targetSessionId":1})j",
           R"j({"ok":false,"error":"bir adisyon kendisiyle birleştirilemez"})j"},
          {"pos_unmerge_session", R"j({"mergedSessionId":1})j",
           R"j({"ok":false,"error":"Birleştirme buluta işlendi (ya da kaydı yok) — cihazdan geri alınamaz."})j"},
          {"pos_reopen_session", R"j({"sessionId":1,"reason":"x","approverPin":null})j", missing},
          {"pos_day_reopen", R"j({"daySessionId":1,"reason":"x"})j",
           R"j({"ok":false,"error":"gun oturumu bulunamadi: 1"})j"},
          {"pos_write_off_session", R"j({"sessionId":1,"reason":"x"})j", missing},
          {"pos_payment_intent_open_session", R"j({"sessionLocalId":1,"cardTotal":45})j", missing},
          {"pos_payment_intent_confirm", R"j({"uid":"yok","businessId":1})j",
           R"j({"ok":false,"error":"ödeme kaydı bulunamadı"})j"},
      }) {
    EXPECT_EQ(invoke(c.command, c.body), "200 " + c.answer) << c.command;
  }

  // A counter card payment through its whole road: opened, found again, confirmed, taken back, completed.
  auto value_of = [&](const std::string& command, const std::string& body) {
    std::string got = invoke(command, body);
    constexpr std::string_view kOk = R"(200 {"ok":true,"value":)";
    EXPECT_TRUE(got.starts_with(kOk)) << command << ": " << got;
    return got.starts_with(kOk) ? Json::parse(got.substr(kOk.size(), got.size() - kOk.size() - 1)) : Json();
  };
  Json opened = value_of("pos_payment_intent_open_counter",
                         R"j({"items":[{"name":"Çay","unit_price":12,"qty":2}],"cardTotal":24})j");
  ASSERT_TRUE(opened.contains("uid")) << opened;
  // Generated by the bridge, so the later steps take it from this answer and can't write it down
  // beforehand.
  const std::string uid = opened["uid"].get<std::string>();
  // Two pieces at 12 make the card total of 24, held in the leg as 2400 cents.
  EXPECT_EQ(opened["legs"][0]["amountCents"], 2400);
  EXPECT_EQ(value_of("pos_payment_intent_active", R"j({"scope":"counter","sessionLocalId":null})j")["uid"], uid);
  // The outer braces are doubled for fmt, which turns them into single ones; the pair in the
  // middle receives the uid.
  const std::string leg = fmt::format(R"j({{"uid":"{}","businessId":1}})j", uid);
  EXPECT_EQ(value_of("pos_payment_intent_confirm", leg)["legs"][0]["status"], "confirmed");
  EXPECT_EQ(value_of("pos_payment_intent_unconfirm", leg)["legs"][0]["status"], "pending");
  // The step before put the leg back to `pending`, so it is confirmed once more before the payment
  // is completed.
  value_of("pos_payment_intent_confirm", leg);
  // Completed with the sale it paid for: order 1, saved though no printer took its ticket.
  EXPECT_EQ(invoke("pos_payment_intent_complete", fmt::format(R"j({{"uid":"{}","orderLocalId":1}})j", uid)),
            R"j(200 {"ok":false,"error":"siparis bulunamadi: 1"})j");
  value_of("pos_day_open", R"j({"openingFloat":0})j");
  EXPECT_TRUE(invoke("pos_create_order_counter",
                     R"j({"input":{"payment_method":"kart","items":[{"name":"Çay","unit_price":12,"qty":2}]}})j")
                  .starts_with(R"j(200 {"ok":false,"error":"POS_ERR:PRINT_FAILED_ORDER_SAVED:)j"));
  // The earlier attempt failed because order 1 did not exist. It did not use the payment up: the
  // same uid completes now that the sale has been stored.
  EXPECT_EQ(value_of("pos_payment_intent_complete", fmt::format(R"j({{"uid":"{}","orderLocalId":1}})j", uid))["status"],
            "completed");
  // Cancelling after completion succeeds with null instead of being refused, so a page that
  // cancels late sees no error.
  EXPECT_EQ(invoke("pos_payment_intent_cancel", fmt::format(R"j({{"uid":"{}"}})j", uid)),
            R"(200 {"ok":true,"value":null})");
}

// A FIFO planted among the backups once held every verify and restore for ever; twenty of them took the
// workers a login needs, and the bridge no longer stopped on SIGTERM. Each is refused at once now.
TEST_F(Bridge, AFifoAmongTheBackupsHoldsNobodyUp) {
  fs::create_directories(config::backups_dir());
  fs::path fifo = config::backups_dir() / "pos-2025-03-07-1200.db";
  // Opening a FIFO for reading normally blocks until a writer appears, and no writer comes here.
  // Code that opened this path like an ordinary file would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The message names the path with links resolved, so the expectation uses the canonical form and
  // not the path that is sent.
  const std::string refusal = fmt::format(R"(200 {{"ok":false,"error":"yedek okunamadi: {}: normal bir dosya değil"}})",
                                          fs::canonical(fifo).string());
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 20; ++i) {
    // `std::launch::async` gives each call its own thread; a deferred call would not run until
    // `get`, one after another. `i` is copied because the loop changes it, while the rest may be
    // captured by reference since the futures are collected within this test.
    calls.push_back(std::async(std::launch::async, [&, i] {
      httplib::Client own("127.0.0.1", bridge.port());
      // Odd numbers verify and even ones restore, ten of each; both commands have to give the same
      // refusal.
      auto r = own.Post(i % 2 ? "/invoke/pos_verify_backup" : "/invoke/pos_restore_backup",
                        to_text(Json{{"path", fifo.string()}, {"force", true}}), "application/json");
      return r ? fmt::format("{} {}", r->status, r->body) : std::string("no answer");
    }));
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), refusal);
  // The refused restores left no note behind that the next start would act on.
  EXPECT_FALSE(fs::exists(config::pending_restore_path()));

  std::string made = invoke("pos_staff_create", R"({"name":"Ayşe","pin":"1357","role":"yonetici"})");
  ASSERT_TRUE(made.starts_with(R"(200 {"ok":true)")) << made;
  std::string id = std::to_string(parse_json(made.substr(4)).value()["value"]["id"].get<std::int64_t>());
  // A login after the twenty calls shows that they do not keep the workers occupied.
  EXPECT_TRUE(invoke("pos_staff_login", R"({"staffId":)" + id + R"(,"pin":"1357"})").starts_with(R"(200 {"ok":true)"));

  int status = bridge.stop();
  // `stop` returns the raw wait status. An exit code may be read from it only if the process ended
  // by itself; a death by signal fails here first.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A body nested tens of thousands of levels once brought the bridge down (its request log copied it
// recursively): it is refused where it enters, and the bridge and its log go on.
TEST_F(Bridge, ABodyNestedTooDeepIsRefusedWhereItEnters) {
  // Builds valid JSON of a given depth: two levels give `[[1]]`. The refusals are therefore about
  // depth, not about malformed text.
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); };
  // The deepest body that enters: arguments are an object, so its outermost level is one.
  const std::string deepest = R"({"x":)" + nested(63) + "}";
  const std::string refused =
      R"j(400 {"ok":false,"error":"istek govdesi JSON degil: istek çok derin iç içe (en fazla 64 düzey)"})j";
  EXPECT_EQ(invoke("updater_active", nested(30'000)), refused);
  EXPECT_EQ(invoke("updater_active", nested(65)), refused);
  // The same limit must hold at the other entrances that parse a body, this one and `/emit`, and
  // not just at `/invoke`.
  auto as_splash = client.Post("/test-host/invoke-as/splashscreen/updater_active", nested(30'000), "application/json");
  ASSERT_TRUE(as_splash);
  EXPECT_EQ(as_splash->status, 400);
  auto emitted = client.Post("/emit/agent:status-changed", nested(30'000), "application/json");
  ASSERT_TRUE(emitted);
  EXPECT_EQ(emitted->status, 400);

  EXPECT_EQ(invoke("updater_active", deepest), R"(200 {"ok":true,"value":true})");
  auto log = client.Get("/test-host/log");
  ASSERT_TRUE(log);
  ASSERT_EQ(log->status, 200);
  Json calls = parse_json(log->body).value()["value"];
  // Exactly one entry: the refused bodies did not get into the request log. The failure message is
  // cut to 200 characters because the logged body may be long.
  ASSERT_EQ(calls.size(), 1u) << log->body.substr(0, 200);
  // The deepest accepted body is logged in full, so writing and reading the log cope with that
  // depth.
  EXPECT_EQ(to_text(calls[0]["args"]), deepest);

  int status = bridge.stop();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Any page a browser on this machine opens could post to the bridge; only its own page may. Tools that send
// no Origin are no browser's page.
TEST_F(Bridge, OnlyItsOwnPageMayCallIt) {
  const std::string own = fmt::format("http://127.0.0.1:{}", bridge.port());
  const std::string refused = R"j(403 {"ok":false,"error":"istek reddedildi: yabanci kaynak (Origin)"})j";
  // An absent `origin` sends no such header at all, which differs from an empty one and stands for
  // a tool that is no browser.
  auto post = [&](const std::string& path, const std::string& body, std::optional<std::string> origin,
                  const char* type = "application/json") {
    httplib::Headers headers;
    if (origin) headers.emplace("Origin", *origin);
    auto r = client.Post(path.c_str(), headers, body, type);
    return r ? fmt::format("{} {}", r->status, r->body) : std::string("no answer");
  };
  const std::string create = R"({"name":"Ayşe","pin":"1357","role":"yonetici"})";
  // Each entry misses in its own way: another host, the word `null` that browsers send for a page
  // without an origin, the right host on the next port, the right address under https, and the
  // bridge's own origin with text appended, which a mere prefix comparison would accept.
  const std::vector<std::string> foreign_origins = {"http://saldirgan.example", "null",
                                                    fmt::format("http://127.0.0.1:{}", bridge.port() + 1),
                                                    "https://127.0.0.1:" + std::to_string(bridge.port()),
                                                    own + ".example"};
  for (const auto& foreign : foreign_origins) {
    // Browsers send `text/plain` across origins without asking first, so the bridge can't count on
    // a preflight request to stop such a post.
    EXPECT_EQ(post("/invoke/pos_staff_create", create, foreign, "text/plain"), refused) << foreign;
    EXPECT_EQ(post("/test-host/fail-next", R"({"command":"updater_active","error":"x"})", foreign), refused) << foreign;
  }
  // Nothing the refused requests carried was done.
  EXPECT_EQ(invoke("pos_staff_list", R"({"includeInactive":true})"), R"(200 {"ok":true,"value":[]})");
  // A `fail-next` that had been accepted would make this very command fail.
  EXPECT_EQ(invoke("updater_active"), R"(200 {"ok":true,"value":true})");

  // The page may be reached under either loopback name, so both count as its own; the empty entry
  // is the call without the header.
  for (std::optional<std::string> origin :
       {std::optional<std::string>(own), std::optional<std::string>(fmt::format("http://localhost:{}", bridge.port())),
        std::optional<std::string>()}) {
    EXPECT_EQ(post("/invoke/updater_active", "{}", origin), R"(200 {"ok":true,"value":true})") << origin.value_or("-");
  }
}

TEST_F(Bridge, EndsCleanlyOnSigterm) {
  EXPECT_EQ(invoke("updater_active"), R"(200 {"ok":true,"value":true})");
  int status = bridge.stop();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A sync whose request a cloud took and never answers once held the bridge's stop for minutes: SIGTERM
// ends it now, the sync abandoned and its call told so.
TEST_F(Bridge, EndsOnSigtermWhileASyncWaitsForASilentCloud) {
  testing::FakeCloud cloud;
  // Set before the bridge knows the cloud's address, so the very first request for this path is
  // held.
  cloud.hold("GET", "/api/v1/pos/capabilities");
  auto seeded =
      client.Post("/test-host/seed/config", to_text(Json{{"apiBase", cloud.base_url()}}), "application/json");
  ASSERT_TRUE(seeded && seeded->status == 200) << (seeded ? seeded->body : "no answer");
  // The call stays open until the bridge answers, so it runs in a thread of its own. The port is
  // copied in here, so the thread does not touch `bridge` while the test stops it.
  auto sync = std::async(std::launch::async, [port = bridge.port()] {
    httplib::Client own("127.0.0.1", port);
    auto r = own.Post("/invoke/pos_sync_now", "{}", "application/json");
    return r ? r->body : std::string("no answer");
  });
  // Waits until the request has reached the cloud. A signal sent earlier might find no sync in
  // progress and would prove nothing.
  ASSERT_EQ(cloud.wait_for_held(1), 1u);

  int status = bridge.stop();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The process has already ended at this point, so the answer was sent during shutdown: the
  // waiting caller gets a reason and not a broken connection.
  EXPECT_EQ(sync.get(), R"({"ok":false,"error":"Senkron durduruldu: program kapanıyor"})");
}

// A paired device: config.json aimed at the fake cloud and a kitchen printer listening on loopback, the
// device token in the encrypted file (no session bus, so no secret service), all in place before the
// program starts.
class BridgeWithPrintAgent : public ::testing::Test {
 protected:
  // Writes the configuration and the token, and reports success as a bool so that it can run in a
  // member initialiser, ahead of `bridge`. It uses the ports of `print` and `kitchen`, which
  // therefore must be constructed before it is called.
  bool pair() {
    home.env().unset("DBUS_SESSION_BUS_ADDRESS");
    std::string config_json = fmt::format(
        R"({{"api_base":"{}","printer":{{"type":"dry_run"}},"printers":[{{"target":"kitchen","is_default":true,)"
        R"("config":{{"type":"network","address":"127.0.0.1","port":{}}}}}],"poll_interval_ms":500}})",
        print.base_url(), kitchen.port());
    testing::write_text(config::config_file_path(), config_json);
    return config::write_fallback_token(config::device_token_fallback_path(), std::string(kToken)).has_value();
  }

  // Goes both into the fake cloud and into the token file; the bridge's requests carry the
  // accepted token only if it read that file correctly.
  static constexpr std::string_view kToken = "bridge-cihaz-jetonu";
  static constexpr std::string_view kPayload =
      R"({"kind":"order_ticket","header":{"restaurant":"Lezzet Durağı"},"meta":{"order_no":17,"table_label":"Bahçe 3"},)"
      R"("items":[{"qty":2,"name":"Adana Kebap","line_total":500},{"qty":1,"name":"Ayran","line_total":40}]})";

  testing::TempHome home;
  testing::FakeCloud cloud;
  testing::FakePrintCloud print{cloud, std::string(kToken)};
  testing::TcpPrinterListener kitchen;
  // The comma expression queues the job and then yields true. If `pair` fails, `&&` skips the
  // queueing and leaves `paired` false, which the test reports, as an initialiser is no place for
  // an assertion.
  bool paired = pair() && (print.queue_job(501, "kitchen", "qr_order", std::string(kPayload)), true);
  // Last on purpose: at spawn the configuration, token, printer and queued job must already be in
  // place.
  BridgeProcess bridge;
};

TEST_F(BridgeWithPrintAgent, AJobQueuedInTheCloudPrintsInTheKitchenAndIsAcknowledged) {
  ASSERT_TRUE(paired);
  auto printed = kitchen.connections(1);
  ASSERT_EQ(printed.size(), 1u);
  printer::Payload payload = printer::payload_from_json_text(kPayload).value();
  // The printer must have received exactly the bytes that rendering the same payload in the test
  // gives.
  EXPECT_EQ(printed[0], printer::render_escpos(payload, 48));
  EXPECT_EQ(print.wait_for_acks(1), (std::vector<testing::PrintAck>{{501, R"({"result":"printed"})"}}));
  EXPECT_GE(print.wait_for_heartbeats(1), 1u);
  EXPECT_EQ(print.refused(), 0u);
  // The next poll finds the queue empty: printed once.
  std::size_t fetched = print.fetches();
  // A fetch after the acknowledgement is awaited before the printer's connections are counted
  // again. Counting at once could miss a second print that had not happened yet.
  EXPECT_GT(print.wait_for_fetches(fetched + 1), fetched);
  EXPECT_EQ(kitchen.accepted(), 1u);
}

}  // namespace
}  // namespace morvika

namespace morvika {
namespace {

// A new till paired through the bridge against the fake cloud: the agent then runs on the granted
// configuration and token (the dry-run printer of a fresh pairing) and prints what the cloud queues.
class BridgePairing : public ::testing::Test {
 protected:
  // Returns true merely so that it can initialise `ready`, which places it after `home` and before
  // `bridge`; the child then starts without the session bus address.
  bool no_secret_service() {
    home.env().unset("DBUS_SESSION_BUS_ADDRESS");
    return true;
  }
  // Unlike the helper of the first fixture this one returns the body without the status, so the
  // expected texts here start at the brace. A client is made for each call.
  std::string invoke(const std::string& command, const std::string& body = "{}") {
    httplib::Client client{"127.0.0.1", bridge.port()};
    auto r = client.Post(("/invoke/" + command).c_str(), body, "application/json");
    return r ? r->body : "no answer";
  }

  static constexpr std::string_view kToken = "eslesen-cihaz-jetonu";
  testing::TempHome home;
  bool ready = no_secret_service();
  testing::FakeCloud cloud;
  testing::FakePrintCloud print{cloud, std::string(kToken)};
  BridgeProcess bridge;
};

TEST_F(BridgePairing, APairingLeavesTheAgentRunningOnTheGrantedConfiguration) {
  cloud.on("POST", "/api/v1/device/authorize",
           testing::CannedResponse{200, R"({"deviceCode":"dc-9","userCode":"QW-77","verificationUri":"https://v",)"
                                        R"("verificationUriComplete":"https://v?k=QW-77","interval":5,"expiresIn":900})"});
  // The device flow reports a login not yet approved as HTTP 400 with this error. The bridge must
  // pass it on as the ordinary status `pending` and keep the session alive for the next poll.
  cloud.on("POST", "/api/v1/device/token", testing::CannedResponse{400, R"({"error":"authorization_pending"})"});
  EXPECT_EQ(invoke("has_config"), R"({"ok":true,"value":false})");
  // The answer repeats what the page needs to show and leaves out the `deviceCode` that the cloud
  // sent along.
  EXPECT_EQ(invoke("pos_device_login_start", Json{{"host", cloud.base_url()}, {"deviceName", nullptr}}.dump()),
            R"({"ok":true,"value":{"userCode":"QW-77","verificationUri":"https://v",)"
            R"("verificationUriComplete":"https://v?k=QW-77","interval":5,"expiresIn":900}})");
  EXPECT_EQ(invoke("pos_device_login_poll"), R"({"ok":true,"value":{"status":"pending"}})");

  // Replaces the canned answer for the same path, which plays the user approving the login between
  // two polls.
  cloud.on("POST", "/api/v1/device/token",
           testing::CannedResponse{200, Json{{"deviceToken", kToken}, {"apiBase", print.base_url()}, {"tenantId", 3}}.dump()});
  std::string done = invoke("pos_device_login_poll");
  EXPECT_TRUE(done.starts_with(R"({"ok":true,"value":{"status":"done","config":{"api_base":")" + print.base_url()))
      << done;
  // The page is told the configuration, but the device token must not appear in that answer.
  EXPECT_EQ(done.find(kToken), std::string::npos);
  EXPECT_EQ(invoke("has_config"), R"({"ok":true,"value":true})");

  // Queued without a restart in between, so the job can be fetched only if pairing itself set the
  // agent going with the new token.
  print.queue_job(77, "kitchen", "order");
  EXPECT_EQ(print.wait_for_acks(1), (std::vector<testing::PrintAck>{{77, R"({"result":"printed"})"}}));
  EXPECT_EQ(print.refused(), 0u);
  Json status = Json::parse(invoke("get_status"))["value"];
  EXPECT_EQ(status["api_connected"], true);
  EXPECT_EQ(status["has_config"], true);
  Json jobs = Json::parse(invoke("get_recent_jobs", R"({"limit":1})"))["value"];
  EXPECT_EQ(jobs.at(0)["id"], 77);
  EXPECT_EQ(Json::parse(invoke("get_stats"))["value"]["jobs_printed_total"], 1);
}

TEST_F(BridgePairing, TheAgentPageCommandsAnswerByName) {
  // The cases run in order against one bridge and build on each other: `get_config` is null and
  // the probe fails until `save_config` stores the dry-run printer, after which both answer
  // differently. Answers are compared as prefixes. For `list_usb_devices` the prefix stops before
  // the flag, so success and failure are both accepted.
  struct Case {
    std::string command, body, answer;
  } cases[] = {
      {"get_config", "{}", R"({"ok":true,"value":null})"},
      {"probe_printer_target", R"({"target":"kitchen"})", R"({"ok":true,"value":{"ok":false,"detail":"config yok",)"},
      {"save_config", R"({"newConfig":{"api_base":"","printer":{"type":"dry_run"}}})", R"({"ok":true,"value":null})"},
      {"get_config", "{}", R"({"ok":true,"value":{"api_base":"","tenant_id":null,"target":"kitchen",)"},
      {"probe_printer_target", R"({"target":"kitchen"})",
       R"({"ok":true,"value":{"ok":true,"detail":"dry_run backend hazir",)"},
      {"test_print_target", R"({"target":"kitchen"})", R"({"ok":true,"value":null})"},
      {"pause_agent", "{}", R"({"ok":true,"value":null})"},
      {"resume_agent", "{}", R"({"ok":true,"value":null})"},
      {"restart_agent", "{}", R"({"ok":true,"value":null})"},
      {"get_recent_jobs", "{}", R"({"ok":true,"value":[]})"},
      {"get_stats", "{}", R"({"ok":true,"value":{"jobs_printed_today":0,)"},
      {"get_status", "{}", R"({"ok":true,"value":{"state":{"state":"running",)"},
      {"list_usb_devices", "{}", R"({"ok":)"},
      {"pos_device_login_cancel", "{}", R"({"ok":true,"value":null})"},
      {"pos_device_login_poll", "{}", R"({"ok":false,"error":"aktif cihaz-giriş oturumu yok"})"},
  };
  for (const auto& c : cases) {
    std::string got = invoke(c.command, c.body);
    EXPECT_TRUE(got.starts_with(c.answer)) << c.command << ": " << got;
  }
  // Opened through the test host's stand-in for the desktop, which records them.
  EXPECT_EQ(invoke("open_log_folder"), R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("open_config_folder"), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace morvika
