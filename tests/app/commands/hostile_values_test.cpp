// Values the system cannot mean, sent by name with JSON arguments as the page sends them: each kind of value
// has one bound that every command taking it applies, a refusal says in Turkish what was wrong or not found,
// quotes what it echoes, and writes nothing (the whole database reads the same before and after).
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "checkout_fixture.hpp"
#include "support/db_shape.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The first line of two database readings that differs, as "before → after".
std::string first_difference(const std::string& before, const std::string& after) {
  std::istringstream a(before), b(after);
  std::string x, y;
  while (true) {
    bool more_a = static_cast<bool>(std::getline(a, x)), more_b = static_cast<bool>(std::getline(b, y));
    if (!more_a && !more_b) return "";
    if (!more_a) x.clear();
    if (!more_b) y.clear();
    if (x != y) return x + " → " + y;
  }
}

class HostileValues : public testing::CheckoutFixture {
 protected:
  // A manager at the till, a stock item, a menu category, a free table 6 and a second check on table 7; the
  // check on table 5 holds the soup.
  HostileValues() {
    manager = pos.login("Mert", "yonetici");
    stock = pos.stock_item("Un", 100, 10);
    pos.table(6, "6");
    other = pos.open_check(7);
    category = ok("pos_menu_create_category", Json{{"input", {{"name", "Sıcak"}}}})["id"].get<std::int64_t>();
    soup_line = count("SELECT local_id FROM order_items WHERE order_local_id = " + std::to_string(soup_order));
  }

  struct Refusal {
    std::string command;
    Json args;
    std::string error;
  };
  // Every refusal answers its text and leaves every table as it was.
  void expect_refused_unwritten(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
      const std::string before = testing::rows_of(*lock());
      EXPECT_EQ(err(c.command, c.args), c.error) << c.command << " " << c.args.dump();
      const std::string after = testing::rows_of(*lock());
      EXPECT_TRUE(after == before) << c.command << " wrote on " << c.args.dump() << ": "
                                   << first_difference(before, after);
    }
  }

  static Json settings(Json fields) {
    Json input{{"customer_slip_enabled", false}};
    for (auto& [key, value] : fields.items()) input[key] = value;
    return Json{{"input", std::move(input)}};
  }
  static Json tea_line(Json extra = Json::object()) {
    Json line{{"menu_item_id", kTea}, {"name", "Çay"}, {"qty", 1}, {"unit_price", 12}};
    for (auto& [key, value] : extra.items()) line[key] = value;
    return line;
  }

  std::int64_t manager = 0, stock = 0, category = 0, soup_line = 0, other = 0;
};

TEST_F(HostileValues, EachKindHasOneBoundAndARefusalWritesNothing) {
  const std::string past_a_day = "dakika geçersiz (en fazla 1440): ";
  expect_refused_unwritten({
      // money: the amount bound, and the cash step no till can round to
      {"pos_set_settings", settings({{"cash_rounding", 1'000'000.01}}),
       "nakit yuvarlama adımı en fazla 10.00 TL olabilir: 1000000.01"},
      {"pos_set_settings", settings({{"cash_variance_threshold", 1e308}}), "tutar çok büyük: 1e+308"},
      {"pos_set_settings", settings({{"void_alert_threshold", -1e308}}), "tutar çok büyük: -1e+308"},
      {"pos_day_close", Json{{"countedCash", 0}, {"denominations", {{1e308, 1}}}}, "gecersiz kupur satiri"},
      // stock quantities: a count is held to the bound of a new item, and no line of a refused count is booked
      {"pos_stock_count_finalize",
       Json{
           {"lines",
            {{{"stock_item_id", stock}, {"counted_qty", 4}}, {{"stock_item_id", stock}, {"counted_qty", 1e9 + 0.01}}}}},
       "miktar çok büyük: 1000000000.01"},
      {"pos_stock_create", Json{{"input", {{"name", "Şeker"}, {"qty_on_hand", 1e9 + 0.01}}}},
       "miktar çok büyük: 1000000000.01"},
      // percentages
      {"pos_set_settings", settings({{"quick_sale_vat_rate", 101}}), "yüzde 0-100 arasında olmalı: 101"},
      // minutes
      {"pos_set_settings", settings({{"notify_minutes", 1441}}), past_a_day + "1441"},
      {"pos_set_settings", settings({{"kds_warn_minutes", kMax}}), past_a_day + std::to_string(kMax)},
      {"pos_set_settings", settings({{"idle_lock_minutes", -1441}}), past_a_day + "-1441"},
      // counts and places in a list
      {"pos_open_session", Json{{"tableId", 6}, {"guestCount", -5}}, "kişi sayısı 0-99 arasında olmalı: -5"},
      {"pos_open_session", Json{{"tableId", 6}, {"guestCount", kMax}},
       "kişi sayısı 0-99 arasında olmalı: " + std::to_string(kMax)},
      {"pos_convert_counter_to_session", Json{{"orderId", soup_order}, {"tableId", 6}, {"guestCount", 100}},
       "kişi sayısı 0-99 arasında olmalı: 100"},
      {"pos_set_settings", settings({{"personnel_daily_quota", 10'000}}),
       "personel günlük kotası 0-9999 arasında olmalı: 10000"},
      {"pos_menu_create_category", Json{{"input", {{"name", "Soğuk"}, {"sort_order", kMax}}}},
       "sıra numarası geçersiz (en fazla 999999): " + std::to_string(kMax)},
      {"pos_menu_create_item", Json{{"input", {{"name", "Su"}, {"sort_order", -1'000'000}}}},
       "sıra numarası geçersiz (en fazla 999999): -1000000"},
      // ids that must name a row of this device
      {"pos_menu_create_item", Json{{"input", {{"name", "Su"}, {"category_id", kMax}}}},
       "kategori bulunamadi: " + std::to_string(kMax)},
      {"pos_menu_update_item", Json{{"id", kTea}, {"input", {{"name", "Çay"}, {"category_id", 99}}}},
       "kategori bulunamadi: 99"},
      {"pos_menu_create_item", Json{{"input", {{"name", "Su"}, {"business_id", 99}}}},
       "işletme bulunamadı veya pasif: 99"},
      {"pos_recipe_set", Json{{"menuItemId", 99}, {"lines", {{{"stock_item_id", stock}, {"qty_per_unit", 0.2}}}}},
       "urun bulunamadi: 99"},
      {"pos_recipe_set", Json{{"menuItemId", kTea}, {"lines", {{{"stock_item_id", 99}, {"qty_per_unit", 0.2}}}}},
       "stok kalemi bulunamadi: 99"},
      {"pos_assign_session_waiter", Json{{"sessionId", check}, {"staffId", kMax}},
       "kasiyer bulunamadı: " + std::to_string(kMax)},
      {"pos_create_personnel_consumption", Json{{"input", {{"items", {tea_line()}}, {"beneficiary_staff_id", 99}}}},
       "kasiyer bulunamadı: 99"},
      {"pos_send_order", Json{{"input", {{"session_id", check}, {"items", {tea_line({{"business_id", 99}})}}}}},
       "işletme bulunamadı: 99"},
      {"pos_payment_intent_open_session", Json{{"sessionLocalId", 0}, {"cardTotal", 10}}, "adisyon bulunamadi: 0"},
      {"pos_payment_intent_open_counter", Json{{"items", {tea_line({{"qty", -5}})}}, {"cardTotal", 10}},
       "kalem adedi 1-9999 araliginda olmali: Çay"},
      {"pos_payment_intent_open_counter", Json{{"items", {tea_line({{"name", "abc\u202Egpj"}})}}, {"cardTotal", 10}},
       text_field_error(TextField::name, 200)},
      {"pos_staff_link_cloud", Json{{"id", manager}, {"cloudUserId", 0}}, "bulut kullanıcı kimliği geçersiz: 0"},
      {"pos_mark_counter_paid", Json{{"orderLocalId", 99}}, "siparis bulunamadi: 99"},
      {"pos_kds_set_prepared", Json{{"orderServerId", -5}, {"prepared", true}}, "sipariş kimliği geçersiz: -5"},
      // a printer's width in columns, and the texts of the configuration and the device's pairing
      {"save_config",
       Json{{"newConfig", {{"api_base", ""}, {"printer", {{"type", "dry_run"}}}, {"width", 4'294'967'295u}}}},
       "yazıcı genişliği en fazla 255 karakter olabilir: 4294967295"},
      {"save_config",
       Json{{"newConfig", {{"api_base", ""}, {"printer", {{"type", "network"}, {"address", "10.0.0.5\r\n"}}}}}},
       text_field_error(TextField::printer, 200)},
      {"pos_device_login_start", Json{{"host", "https://bulut.example"}, {"deviceName", "Kasa\u202E1"}},
       text_field_error(TextField::name, 200)},
      // folders the system writes into, and times it keeps
      {"pos_set_settings", settings({{"fiscal_mode", "file"}, {"fiscal_file_dir", "mali"}}),
       "klasör yolu tam yol olmalı (/ ile başlamalı): mali"},
      {"pos_set_settings", settings({{"backup_extra_dir", "/yedek\n/ikinci"}}),
       "klasör yolu geçersiz: en fazla 1024 karakter; denetim karakteri ve yön işareti içeremez"},
      {"pos_set_session_note", Json{{"sessionId", check}, {"note", "doğum günü"}, {"remindAt", "yarın"}},
       "zaman geçersiz: yarın"},
      // a split part's method, as the single close refuses it
      {"pos_close_session_split",
       Json{{"sessionId", check}, {"serviceCharge", 0}, {"splits", {{{"method", ""}, {"amount", 12.35}}}}},
       "gecersiz odeme yontemi: "},
      {"pos_close_session_split",
       Json{{"sessionId", check}, {"serviceCharge", 0}, {"splits", {{{"method", "kart\n"}, {"amount", 12.35}}}}},
       "gecersiz odeme yontemi: kart\\n"},
  });
}

// Right at each bound the value is taken, and the values the settings rules clamp are clamped as before.
TEST_F(HostileValues, ValuesAtTheBoundsAreKept) {
  Json stored = ok("pos_set_settings", settings({{"cash_rounding", 10},
                                                 {"quick_sale_vat_rate", 100},
                                                 {"notify_minutes", -1440},
                                                 {"idle_lock_minutes", 1440},
                                                 {"personnel_daily_quota", 9999},
                                                 {"fiscal_file_dir", "  " + (home.home() / "mali").string()}}));
  EXPECT_EQ(stored["cash_rounding"], 10.0);
  EXPECT_EQ(stored["quick_sale_vat_rate"], 100.0);
  EXPECT_EQ(stored["notify_minutes"], -1440);
  EXPECT_EQ(stored["idle_lock_minutes"], 600);
  EXPECT_EQ(stored["personnel_daily_quota"], 9999);
  EXPECT_EQ(stored["fiscal_file_dir"], (home.home() / "mali").string());
  EXPECT_EQ(ok("pos_open_session", Json{{"tableId", 6}, {"guestCount", 99}})["guest_count"], 99);
  EXPECT_EQ(ok("pos_update_session_guests", Json{{"sessionId", check}, {"guestCount", 250}})["guest_count"], 99);
  EXPECT_EQ(ok("pos_assign_session_waiter", Json{{"sessionId", check}, {"staffId", manager}})["waiter_staff_id"],
            manager);
  EXPECT_EQ(ok("pos_assign_session_waiter", Json{{"sessionId", check}, {"staffId", nullptr}})["waiter_staff_id"],
            nullptr);
  Json item = ok("pos_menu_create_item",
                 Json{{"input", {{"name", "Su"}, {"category_id", category}, {"sort_order", -999'999}}}});
  EXPECT_EQ(item["category_id"], category);
  // A category the item has already is kept when the item is edited, also after the category went.
  ASSERT_TRUE(lock()->run("UPDATE menu_items SET category_id = 77 WHERE id = ?1", kTea));
  EXPECT_EQ(
      ok("pos_menu_update_item", Json{{"id", kTea}, {"input", {{"name", "Çay"}, {"category_id", 77}}}})["category_id"],
      77);
  EXPECT_EQ(ok("pos_stock_count_finalize",
               Json{{"lines", {{{"stock_item_id", stock}, {"counted_qty", 1e9}}}}})[0]["counted_qty"],
            1e9);
  EXPECT_EQ(
      ok("pos_set_session_note",
         Json{{"sessionId", check}, {"note", "pasta"}, {"remindAt", "2025-03-07T19:30:00+00:00"}})["note_remind_at"],
      "2025-03-07T19:30:00+00:00");
}

// What a refusal echoes is quoted and cut like every logged value; a missing row is named in Turkish.
TEST_F(HostileValues, RefusalsQuoteWhatTheyEchoAndNameWhatWasNotFound) {
  std::string long_text;
  for (int i = 0; i < 50'000; ++i) long_text += "ş";
  const std::string override_text = "abc\u202Egpj";
  const std::string void_reasons = " (izinli: yanlis_giris, musteri_vazgecti, stok_yok, hazirlandi_zayi, diger)";
  for (const std::string& hostile : {long_text, override_text}) {
    const std::string shown = quote_for_log(hostile);
    ASSERT_LT(shown.size(), 1'000u);
    ASSERT_EQ(shown.find("\u202E"), std::string::npos);
    expect_refused_unwritten({
        {"pos_void_order", Json{{"orderId", soup_order}, {"reason", hostile}},
         "gecersiz gerekce: '" + shown + "'" + void_reasons},
        {"pos_amend_order_item",
         Json{{"orderId", soup_order}, {"itemId", soup_line}, {"newQty", 0}, {"reason", hostile}},
         "gecersiz gerekce: '" + shown + "'" + void_reasons},
        {"pos_refund_order", Json{{"input", {{"order_local_id", soup_order}, {"method", hostile}, {"full", true}}}},
         "gecersiz iade yontemi: " + shown},
        {"pos_filtered_report", Json{{"args", {{"fromDay", hostile}}}}, "gecersiz baslangic gunu: " + shown},
        {"pos_filtered_report", Json{{"args", {{"fromDay", "2025-03-07"}, {"toDay", hostile}}}},
         "gecersiz bitis gunu: " + shown},
        {"pos_print_filtered_report", Json{{"args", {{"fromDay", "2025-03-07"}, {"groupBy", hostile}}}},
         "bilinmeyen gruplama: " + shown},
    });
  }
  expect_refused_unwritten({
      {"pos_cart_resume", Json{{"id", 99}}, "park edilmiş sepet bulunamadı: 99"},
      {"pos_move_order_items", Json{{"fromOrderId", 99}, {"itemIds", {soup_line}}, {"targetSessionId", other}},
       "siparis bulunamadi: 99"},
      {"pos_business_update",
       Json{{"id", 99}, {"name", "Yok"}, {"shortCode", "Y"}, {"color", "#111111"}, {"isActive", true}},
       "işletme bulunamadı: 99"},
      {"pos_payment_intent_open_session", Json{{"sessionLocalId", 99}, {"cardTotal", 10}}, "adisyon bulunamadi: 99"},
  });
}

}  // namespace
}  // namespace morvika::app
