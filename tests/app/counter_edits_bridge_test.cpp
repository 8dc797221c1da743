// Paid counter orders of a restaurant and a dessert counter corrected after the sale, driven through the test
// bridge as the queue screen drives it, with the fiscal ledger exported to a file per business: a line of the
// other business swapped in and out, a quantity and a discount changed, the method changed with them, and an
// order cancelled with a manager's approval. Each business's file must come to what the business reports say
// it sold, every correction must name who made it, and the day report and the Z must show what the edits
// moved, by method, beside the refunds. Then the menu changes under a running service: an item deleted, an
// item the cloud hands to a business the till does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/bridge_device.hpp"
#include "app/commands/printed_lines.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

using ByBusiness = std::map<std::int64_t, std::int64_t>;  // kuruş by business id

class CounterEdits : public testing::BridgeDevice {
 protected:
  CounterEdits() {
    host("seed/settings", Json{{"fiscal_mode", "file"}, {"fiscal_file_dir", ledger.string()}});
    dessert = host("seed/businesses", Json::array({Json{{"name", "Tatlıcı"}, {"short_code", "T"}}}))[0]["id"];
    auto item = [](const char* name, double price, std::int64_t business) {
      return Json{{"name", name}, {"price", price}, {"business_id", business}};
    };
    Json items =
        host("seed/menu",
             Json::array(
                 {Json{{"name", "Mutfak"},
                       {"station", "kitchen"},
                       {"items", Json::array({item("Çorba", 62.40, 1), item("Pide", 85, 1),
                                              item("Tatlı", 33.20, dessert), item("Kahve", 45, dessert)})}}}))["items"];
    for (const Json& i : items) menu[i["name"].get<std::string>()] = i["id"].get<std::int64_t>();
    host("seed/tables", Json::array({Json{{"id", 1}}}));
    Json staff = host("seed/cashiers", Json::array({Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}},
                                                    Json{{"name", "Ayşe"}, {"pin", "1111"}, {"can_void", true}}}));
    manager = staff[0]["id"].get<std::int64_t>();
    ayse = staff[1]["id"].get<std::int64_t>();
    pay_mode("immediate");
  }

  Json line(const std::string& name, std::int64_t qty = 1) {
    static const std::map<std::string, double> prices = {
        {"Çorba", 62.40}, {"Pide", 85}, {"Tatlı", 33.20}, {"Kahve", 45}};
    return Json{{"menu_item_id", menu.at(name)}, {"name", name}, {"unit_price", prices.at(name)}, {"qty", qty}};
  }
  std::int64_t counter_sale(const char* method, Json items) {
    Json input{{"payment_method", method}, {"items", std::move(items)}};
    return invoke("pos_create_order_counter", Json{{"input", std::move(input)}})["local_id"].get<std::int64_t>();
  }
  void edit(std::int64_t order, const char* method, Json items, Json extra = Json::object()) {
    Json input{{"payment_method", method}, {"items", std::move(items)}};
    for (auto& [key, value] : extra.items()) input[key] = value;
    invoke("pos_update_order", Json{{"orderId", order}, {"input", std::move(input)}, {"reprint", false}});
  }
  // The refusal of a command that must be refused; "" when it went through.
  std::string refusal(const std::string& command, const Json& args) {
    auto r = client.Post(("/invoke/" + command).c_str(), to_text(args), "application/json");
    if (!r) return "<no answer>";
    Json answer = Json::parse(r->body);
    return answer["ok"].get<bool>() ? "" : answer["error"].get<std::string>();
  }

  // Every exported line of the ledger, by file name.
  std::map<std::string, std::vector<Json>> files() { return fiscal_files(ledger); }
  // What the business reports say each business sold on the day.
  ByBusiness reported(const std::string& day) {
    ByBusiness out;
    for (const Json& row : invoke("pos_business_breakdown", Json{{"day", day}})) {
      out[row["business_id"]] = row["net_cents"].get<std::int64_t>() - row["refund_cents"].get<std::int64_t>();
    }
    return out;
  }
  // "action old → new (staff, approver, reason)" of the audit rows of the given actions, oldest first.
  std::vector<std::string> audit(const std::set<std::string>& actions) {
    std::vector<std::string> out;
    log_in(manager, "9999");  // the log is the manager's to read
    Json rows = invoke("pos_audit_log_list", Json{{"limit", 200}});
    for (const Json& row : rows) {
      if (!actions.contains(row["action"].get<std::string>())) continue;
      auto name = [&](const Json& id) { return id == manager ? "Mert" : id == ayse ? "Ayşe" : "-"; };
      out.push_back(fmt::format("{} {} → {} ({}, {}, {})", row["action"].get<std::string>(),
                                row["old_value"].get<std::string>(), row["new_value"].get<std::string>(),
                                name(row["staff_id"]), name(row["approved_by"]),
                                row["reason"].is_string() ? row["reason"].get<std::string>() : "-"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path ledger = home.home() / "mali";
  std::map<std::string, std::int64_t> menu;
  std::int64_t dessert = 0, manager = 0, ayse = 0;
};

TEST_F(CounterEdits, EachBusinessFileTheAuditAndTheDaysEditFiguresFollowEveryEditOfAPaidOrder) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const std::int64_t day = invoke("pos_day_open", Json{{"openingFloat", 100}})["id"].get<std::int64_t>();
  host("seed/settings", Json{{"void_alert_threshold", 50}});
  at("2026-12-14T19:00");
  // Sold: the restaurant 62.40 + 85 + 62.40 + 85, the dessert counter 33.20 + 45 + 66.40 + 45.
  const std::int64_t a = counter_sale("nakit", Json::array({line("Çorba"), line("Tatlı")}));  // 95.60
  const std::int64_t b = counter_sale("kart", Json::array({line("Pide"), line("Kahve")}));    // 130.00
  const std::int64_t c = counter_sale("nakit", Json::array({line("Tatlı", 2)}));              // 66.40
  const std::int64_t d = counter_sale("kart", Json::array({line("Çorba")}));                  // 62.40
  const std::int64_t e = counter_sale("nakit", Json::array({line("Pide"), line("Kahve")}));   // 130.00

  at("2026-12-14T20:00");
  // The dessert leaves a cash order for a pide: the dessert counter has nothing left of it, 51.80 more cash.
  edit(a, "nakit", Json::array({line("Çorba"), line("Pide")}));  // 147.40
  // The pide leaves a card order and the coffee doubles: the restaurant has nothing left of it, 40.00 back.
  edit(b, "kart", Json::array({line("Kahve", 2)}));  // 90.00
  // A cash order paid by card after all, with 6.40 off: 66.40 cash out, 60.00 card in.
  edit(c, "kart", Json::array({line("Tatlı", 2)}), Json{{"discount_type", "tutar"}, {"discount_value", 6.40}});
  // A dessert joins a card order, all of it now paid in cash: 62.40 card out, 95.60 cash in.
  edit(d, "nakit", Json::array({line("Çorba"), line("Tatlı")}));  // 95.60
  // A cashier cancels a paid order above the alert threshold with the manager's PIN.
  log_in(ayse, "1111");
  EXPECT_EQ(refusal("pos_cancel_counter_order", Json{{"orderId", e}, {"reason", "musteri_vazgecti"}}),
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  invoke("pos_cancel_counter_order", Json{{"orderId", e}, {"reason", "musteri_vazgecti"}, {"approverPin", "9999"}});

  // Every correction names who made it, and an edit the money before and after it.
  EXPECT_EQ(audit({"edit_paid_order", "cancel_counter_order"}),
            (std::vector<std::string>{
                "cancel_counter_order paid 130.00 → void (Ayşe, Mert, musteri_vazgecti)",
                "edit_paid_order kart 130.00 → kart 90.00 (Mert, -, -)",
                "edit_paid_order kart 62.40 → nakit 95.60 (Mert, -, -)",
                "edit_paid_order nakit 66.40 → kart 60.00 (Mert, -, -)",
                "edit_paid_order nakit 95.60 → nakit 147.40 (Mert, -, -)",
            }));

  // The edits, beside the refunds: 4 of them, 38.60 more in all, 81.00 more cash and 42.40 less on the card.
  const Json expected_edits{{"count", 4}, {"net", 38.6}, {"cash", 81.0}, {"card", -42.4}, {"meal_card", 0.0}};
  Json report = invoke("pos_day_report", Json{{"daySessionId", day}});
  EXPECT_EQ(report["paid_order_edits"], expected_edits);
  EXPECT_EQ(report["cash_revenue"], 243.0);
  EXPECT_EQ(report["card_revenue"], 150.0);
  EXPECT_EQ(invoke("pos_end_of_day", Json{{"day", "2026-12-14"}})["paid_order_edits"], expected_edits);

  at("2026-12-15T01:00");
  log_in(manager, "9999");
  Json closed =
      invoke("pos_day_close", Json{{"countedCash", 100 + 243.0}, {"countedCard", 150.0}, {"countedMealCard", 0.0}});
  EXPECT_EQ(closed["over_short"], 0.0);
  invoke("pos_print_z_report", Json{{"daySessionId", day}});
  auto docs = till.connections(till.accepted());
  ASSERT_FALSE(docs.empty());
  const testing::PrintedLines z = testing::printed_lines(docs.back());
  for (const char* wanted : {"SIPARIS DUZENLEMELERI", "Net Fark      : 38.60 TL (4 adet)",
                             "  Nakit: 81.00 TL  Kart: -42.40 TL", "Fark (Tam)   : 0.00 TL"}) {
    EXPECT_TRUE(testing::has_line(z, wanted)) << wanted;
  }

  // Each business's file: its sales, each amendment's move from what it stood at to its new share (a business
  // an edit took out brought to 0), less the void of the cancelled order, as it was filed.
  const ByBusiness sold = {{1, 14740 + 6240}, {dessert, 9000 + 6000 + 3320}};
  EXPECT_EQ(reported("2026-12-14"), sold);
  const std::map<std::int64_t, std::string> codes = {{1, "A"}, {dessert, "T"}};
  const auto ledger_files = files();
  std::map<std::int64_t, std::map<std::string, std::int64_t>> moves;  // business -> kind -> kuruş
  for (const auto& [business, kurus] : sold) {
    SCOPED_TRACE(codes.at(business));
    const std::string name = fmt::format("fiscal-{}-2026-12-14.jsonl", codes.at(business));
    ASSERT_TRUE(ledger_files.contains(name)) << name;
    std::int64_t net = 0;
    std::int64_t z_block = -1;
    for (const Json& event : ledger_files.at(name)) {
      EXPECT_EQ(event["business_id"], business);
      const std::string kind = event["kind"];
      const Json& p = event["payload"];
      if (kind == "sale_amend" || kind == "void_sale") {
        ASSERT_TRUE(p["business"].is_object()) << kind << " without its business";
        EXPECT_EQ(p["business"]["id"], business);
      }
      std::int64_t moved = 0;
      if (kind == "sale") {
        moved = p.contains("business") ? p["business"]["share_kurus"].get<std::int64_t>()
                                       : std::llround(p["total"].get<double>() * 100);
      } else if (kind == "sale_amend") {
        moved = p["business"]["share_kurus"].get<std::int64_t>() -
                p["business"]["previous_share_kurus"].get<std::int64_t>();
      } else if (kind == "void_sale") {
        moved = -p["business"]["share_kurus"].get<std::int64_t>();
      } else if (kind == "z_report") {
        z_block = p["business"]["total_kurus"];
      }
      moves[business][kind] += moved;
      net += moved;
    }
    EXPECT_EQ(net, kurus);
    EXPECT_EQ(z_block, kurus) << "the Z's block of the business";
  }
  EXPECT_EQ(moves[1]["sale"], 6240 + 8500 + 6240 + 8500);
  EXPECT_EQ(moves[1]["sale_amend"], (14740 - 6240) + (0 - 8500) + (6240 - 6240));
  EXPECT_EQ(moves[1]["void_sale"], -8500);
  EXPECT_EQ(moves[dessert]["sale"], 3320 + 4500 + 6640 + 4500);
  EXPECT_EQ(moves[dessert]["sale_amend"], (0 - 3320) + (9000 - 4500) + (6000 - 6640) + (3320 - 0));
  EXPECT_EQ(moves[dessert]["void_sale"], -4500);

  // The amendment of a cash order paid by card says that none of it was cash.
  for (const Json& event : ledger_files.at("fiscal-T-2026-12-14.jsonl")) {
    if (event["kind"] != "sale_amend" || event["order_local_id"] != c) continue;
    const Json& p = event["payload"];
    EXPECT_EQ(p["cash_amount"], 0.0);
    EXPECT_EQ(p["card_amount"], 60.0);
    EXPECT_EQ(p["previous"]["cash_amount"], 66.4);
    EXPECT_EQ(p["discount_applied"], 6.4);
  }
}

TEST_F(CounterEdits, ADeletedItemIsRefusedAndAnItemHandedToAnUnknownBusinessSellsUnderItsLinesBusiness) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  invoke("pos_day_open", Json{{"openingFloat", 100}});
  const std::int64_t check = invoke("pos_open_session", Json{{"tableId", 1}, {"guestCount", 2}})["local_id"];
  invoke("pos_menu_delete_item", Json{{"id", menu.at("Çorba")}});
  // The cloud deletes the pide and hands the coffee to a business 99 the till does not have.
  host("seed/menu_delta", Json::array({Json{{"kind", "item"}, {"id", menu.at("Pide")}, {"deleted", true}},
                                       Json{{"kind", "item"},
                                            {"id", menu.at("Kahve")},
                                            {"data", {{"name", "Kahve"}, {"price", 45}, {"business_id", 99}}}}}));

  const std::string off_sale = "Ürün şu an satışta değil (taslak/stok dışı/silinmiş): Çorba, Pide";
  const Json gone = Json::array({line("Çorba"), line("Tatlı"), line("Pide"), line("Çorba")});
  EXPECT_EQ(refusal("pos_create_order_counter", Json{{"input", {{"payment_method", "nakit"}, {"items", gone}}}}),
            off_sale);
  EXPECT_EQ(refusal("pos_send_order",
                    Json{{"input", {{"session_id", check}, {"items", gone}}}, {"clientRequestId", "masa-silinmis"}}),
            off_sale);

  // The coffee stays the dessert counter's, on the check and at the counter alike.
  Json sent = invoke("pos_send_order", Json{{"input", {{"session_id", check}, {"items", Json::array({line("Kahve")})}}},
                                            {"clientRequestId", "masa-kahve"}});
  EXPECT_EQ(sent["items"][0]["business_id"], dessert);
  const std::int64_t sold = counter_sale("kart", Json::array({line("Kahve"), line("Tatlı")}));
  const Json sold_order = invoke("pos_get_order", Json{{"orderId", sold}});
  for (const Json& item : sold_order["items"]) {
    EXPECT_EQ(item["business_id"], dessert) << item["name_snapshot"];
  }
  for (const Json& row : invoke("pos_business_breakdown", Json{{"day", "2026-12-14"}})) {
    EXPECT_NE(row["business_id"], 99);
  }
}

// Two lines of one product on a sale: the cashier takes out the single one and leaves the other as it stands.
// The line left alone stays the line it was (its id, quantity and kitchen state); the one taken out goes.
TEST_F(CounterEdits, TakingOutOneOfTwoLinesOfAProductKeepsTheLineLeftAsItStands) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  invoke("pos_day_open", Json{{"openingFloat", 100}});
  const std::int64_t sold = counter_sale("kart", Json::array({line("Pide"), line("Çorba", 2), line("Pide", 3)}));
  std::map<std::int64_t, std::int64_t> qty_of;  // line id -> qty as sold
  const Json as_sold = invoke("pos_get_order", Json{{"orderId", sold}});
  for (const Json& item : as_sold["items"]) {
    qty_of[item["local_id"].get<std::int64_t>()] = item["qty"].get<std::int64_t>();
  }
  ASSERT_EQ(qty_of.size(), 3u);

  edit(sold, "kart", Json::array({line("Çorba", 2), line("Pide", 3)}));

  std::map<std::int64_t, std::int64_t> after;
  const Json edited = invoke("pos_get_order", Json{{"orderId", sold}});
  for (const Json& item : edited["items"]) {
    if (item.value("status", "") == "void") continue;
    after[item["local_id"].get<std::int64_t>()] = item["qty"].get<std::int64_t>();
  }
  // Each line still on the order is a stored line with the quantity it was sold with: nothing was requantified.
  ASSERT_EQ(after.size(), 2u);
  for (const auto& [id, qty] : after) {
    ASSERT_TRUE(qty_of.contains(id)) << id;
    EXPECT_EQ(qty_of.at(id), qty) << "satir " << id;
  }
}

// The editor sends the lines as they stand, less the one taken out. Of two lines of one product the one the
// cashier took out goes, wherever it stood, and every other line stays the line it was, in its place: the
// Pide left at the end of the order is the last Pide sold, not the first.
TEST_F(CounterEdits, TheLineTakenOutGoesAndEveryOtherLineStaysInItsPlace) {
  struct Case {
    std::vector<std::pair<const char*, std::int64_t>> sold;
    std::vector<std::size_t> left;  // the sold lines the form still sends, in order
  };
  const std::vector<Case> cases = {
      {{{"Pide", 1}, {"Çorba", 1}, {"Çorba", 2}, {"Pide", 1}}, {1, 2, 3}},
      {{{"Pide", 1}, {"Çorba", 1}, {"Çorba", 2}, {"Pide", 1}}, {0, 1, 2}},
      {{{"Çorba", 1}, {"Pide", 2}, {"Çorba", 1}, {"Pide", 2}, {"Çorba", 3}}, {1, 2, 3, 4}},
      {{{"Çorba", 1}, {"Pide", 2}, {"Çorba", 1}, {"Pide", 2}, {"Çorba", 3}}, {0, 2, 3, 4}},
      {{{"Pide", 1}, {"Çorba", 2}, {"Pide", 3}}, {1, 2}},
  };
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  invoke("pos_day_open", Json{{"openingFloat", 100}});
  auto live_ids = [&](std::int64_t order) {
    std::vector<std::int64_t> ids;
    const Json got = invoke("pos_get_order", Json{{"orderId", order}});
    for (const Json& item : got["items"]) {
      if (item.value("status", "") != "void") ids.push_back(item["local_id"].get<std::int64_t>());
    }
    return ids;
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    Json sold = Json::array();
    for (const auto& [name, qty] : cases[c].sold) sold.push_back(line(name, qty));
    const std::int64_t order = counter_sale("kart", sold);
    const std::vector<std::int64_t> ids = live_ids(order);
    ASSERT_EQ(ids.size(), cases[c].sold.size());
    Json form = Json::array();
    std::vector<std::int64_t> expected;
    for (const std::size_t k : cases[c].left) {
      form.push_back(sold[k]);
      expected.push_back(ids[k]);
    }
    edit(order, "kart", form);
    EXPECT_EQ(live_ids(order), expected);
  }
}

// A pide sold for the kitchen, then the cloud hands pide to the dessert counter and an edit adds another: the
// order holds two pide lines alike but for their business. The editor sends each line with the business it was
// sold in, so taking out the first keeps the dessert counter's, and each business keeps what it sold.
TEST_F(CounterEdits, OfTwoLinesAlikeButForTheirBusinessTheOneTakenOutGoes) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  invoke("pos_day_open", Json{{"openingFloat", 100}});
  const std::int64_t sold = counter_sale("kart", Json::array({line("Çorba"), line("Pide")}));
  host("seed/menu_delta", Json::array({Json{{"kind", "item"},
                                            {"id", menu.at("Pide")},
                                            {"data", {{"name", "Pide"}, {"price", 85}, {"business_id", dessert}}}}}));
  // The editor's form: every line as pos_get_order gives it, its business included.
  auto form_of = [&] {
    Json form = Json::array();
    std::vector<std::int64_t> ids;
    const Json order = invoke("pos_get_order", Json{{"orderId", sold}});
    for (const Json& item : order["items"]) {
      if (item.value("status", "") == "void") continue;
      form.push_back(Json{{"menu_item_id", item["menu_item_id"]}, {"name", item["name_snapshot"]},
                          {"qty", item["qty"]}, {"unit_price", item["unit_price"]},
                          {"business_id", item["business_id"]}});
      ids.push_back(item["local_id"].get<std::int64_t>());
    }
    return std::pair{form, ids};
  };
  auto [form, ids] = form_of();
  Json added = line("Pide");
  added["business_id"] = dessert;
  form.push_back(added);
  edit(sold, "kart", form);

  std::tie(form, ids) = form_of();
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_EQ(form[1]["business_id"], 1);
  ASSERT_EQ(form[2]["business_id"], dessert);
  form.erase(form.begin() + 1);
  edit(sold, "kart", form);

  EXPECT_EQ(form_of().second, (std::vector<std::int64_t>{ids[0], ids[2]}));
  EXPECT_EQ(reported("2026-12-14"), (ByBusiness{{1, 6240}, {dessert, 8500}}));
}

}  // namespace
}  // namespace morvika
