#include "evenings/rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>

#include "db/db.hpp"
#include "evenings/reckon.hpp"
#include "evenings/steps.hpp"
#include "evenings/z_decode.hpp"

namespace morvika::evenings {
namespace {

Kurus k(const Json& v) {
  return v.is_number() ? kurus(v.get<double>()) : 0;
}

Kurus k_of(const Json& o, const char* key) {
  return o.is_object() && o.contains(key) ? k(o[key]) : 0;
}

// A closed day's Z as the rule holds it: every figure, its cash movements included (an edit or a cancel of a
// closed day's movement moves a closed drawer).
Json frozen(Json z) {
  return z;
}

// The first key where two JSON values differ, with both values.
std::string first_difference(const Json& a, const Json& b, const std::string& path = "") {
  if (a.type() != b.type()) return fmt::format("{}: {} / {}", path, to_text(a), to_text(b));
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key())) return fmt::format("{}.{} yok oldu", path, it.key());
      if (it.value() != b[it.key()]) return first_difference(it.value(), b[it.key()], path + "." + it.key());
    }
    for (auto it = b.begin(); it != b.end(); ++it)
      if (!a.contains(it.key())) return fmt::format("{}.{} eklendi", path, it.key());
    return path;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return fmt::format("{}: {} oge / {} oge", path, a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return first_difference(a[i], b[i], fmt::format("{}[{}]", path, i));
    return path;
  }
  return fmt::format("{}: {} / {}", path, to_text(a), to_text(b));
}

Json shift_row(Evening& e, const ShiftModel& s) {
  for (const Json& row : e.read("pos_shift_list", Json{{"daySessionId", s.day_id}}))
    if (row["id"].get<std::int64_t>() == s.id) return row;
  throw SimulatorFault{fmt::format("vardiya #{} listede yok", s.id)};
}

Json day_row(Evening& e, std::int64_t id) {
  for (const Json& row : e.read("pos_day_list", Json{{"limit", -1}}))
    if (row["id"].get<std::int64_t>() == id) return row;
  throw SimulatorFault{fmt::format("gun #{} kapanmis gunlerde yok", id)};
}

// ---- rule 1, after every step: no order or check stands with more given back than it holds -----------------

void rule1(Evening& e) {
  Model& m = e.model();
  for (const auto& [id, o] : m.orders) {
    if (o.kind != "counter" || o.refunds.empty()) continue;
    Kurus took = 0;
    for (const auto& [method, v] : o.taken) took += v;
    std::map<std::string, Kurus> back;
    for (const auto& r : o.refunds) back[r.method] += r.amount;
    for (const auto& [method, v] : back) {
      const Kurus t = o.taken.contains(method) ? o.taken.at(method) : 0;
      if (v > t)
        e.broke("1 (her yontem aldigindan fazlasini geri vermez)",
                fmt::format("tezgah #{} {} ile en cok {}", id, method, lira_text(t)), lira_text(v), "siparisin o yolla aldigi");
    }
    if (o.refunded() > took)
      e.broke("1 (bir siparis aldigindan fazlasini geri vermez)",
              fmt::format("tezgah #{} iadeleri en cok {}", id, lira_text(took)), lira_text(o.refunded()),
              "siparis aldigini duzeltmeyle geri verdi, iadesi duruyor");
  }
  for (const auto& [id, c] : m.checks) {
    Kurus given = c.refunded_payments;
    for (std::int64_t oid : c.orders) {
      auto it = m.orders.find(oid);
      if (it != m.orders.end()) given += it->second.refunded();
    }
    if (given == 0) continue;
    if (given > c.taken())
      e.broke("1 (bir adisyon aldigindan fazlasini geri vermez)",
              fmt::format("adisyon #{} ({}) iadeleri en cok {}", id, c.status, lira_text(c.taken())),
              lira_text(given), "adisyonun odemeleri iadeler dururken geri verildi ya da degisti");
    // Each method gives back at most what it took of the check: a terminal gives back no money it never
    // took, meal-card credit never becomes cash, cash that never came in never leaves the drawer.
    {
      std::map<std::string, Kurus> took, back = c.refunded_payments_by;
      if (c.status == "written_off") took = c.collected_at_write_off;
      else took = c.paid_by_method();
      for (std::int64_t oid : c.orders) {
        auto it = m.orders.find(oid);
        if (it != m.orders.end())
          for (const auto& r : it->second.refunds) back[r.method] += r.amount;
      }
      for (const auto& [method, v] : back) {
        const Kurus t = took.contains(method) ? took.at(method) : 0;
        if (v > t)
          e.broke("1 (her yontem aldigindan fazlasini geri vermez)",
                  fmt::format("adisyon #{} {} ile en cok {}", id, method, lira_text(t)), lira_text(v),
                  "adisyonun o yolla aldigi");
      }
    }
    // What each method took must stay as it was when its orders' refunds were made.
    if (!c.paid_at_refund) continue;
    const std::map<std::string, Kurus> now = c.paid_by_method();
    std::set<std::string> methods;
    for (const auto& [method, v] : now) methods.insert(method);
    for (const auto& [method, v] : *c.paid_at_refund) methods.insert(method);
    for (const std::string& method : methods) {
      const Kurus then = c.paid_at_refund->contains(method) ? c.paid_at_refund->at(method) : 0;
      const Kurus took = now.contains(method) ? now.at(method) : 0;
      if (took != then)
        e.broke("1 (para onu alan yolla geri verilir)",
                fmt::format("adisyon #{} {} ile {} (iade yapildiginda aldigi)", id, method, lira_text(then)),
                lira_text(took), "adisyonun odeme yontemi iadeler dururken degisti");
    }
  }
}

// ---- rule 2: the open shift's drawer -------------------------------------------------------------------------

void rule2(Evening& e) {
  Model& m = e.model();
  if (!m.open_shift) return;
  const ShiftModel& s = m.shifts[*m.open_shift];
  Json x = e.read("pos_shift_x_report");
  const Kurus expected = s.opening + s.cash_flow;
  if (k_of(x, "expected_cash") != expected)
    e.broke("2 (vardiyanin beklenen nakdi kendi penceresinde hareket eden nakittir)", lira_text(expected),
            lira_text(k_of(x, "expected_cash")),
            fmt::format("vardiya #{} X: acilis {} satis {} cari {} bahsis {} hareket {} iade {}", s.id,
                        lira_text(k_of(x, "opening_float")), lira_text(k_of(x, "cash_sales")),
                        lira_text(k_of(x, "ar_cash")), lira_text(k_of(x, "cash_tips")),
                        lira_text(k_of(x, "cash_moves")), lira_text(k_of(x, "cash_refunds"))));
}

// ---- rule 3: closed windows ----------------------------------------------------------------------------------

void rule3(Evening& e) {
  Model& m = e.model();
  std::map<std::int64_t, Json> lists;
  for (const auto& [id, s] : m.shifts) {
    if (!s.snapshot) continue;
    if (!lists.contains(s.day_id)) lists[s.day_id] = e.read("pos_shift_list", Json{{"daySessionId", s.day_id}});
    Json now;
    for (const Json& row : lists[s.day_id])
      if (row["id"].get<std::int64_t>() == id) now = row;
    if (now != *s.snapshot)
      e.broke("3 (kapanmis vardiya degismez)", to_text(*s.snapshot), to_text(now),
              fmt::format("vardiya #{}: {}", id, first_difference(*s.snapshot, now)));
  }
  for (const auto& [id, d] : m.days) {
    if (!d.closed || !d.z) continue;
    Json now = frozen(e.read("pos_day_report", Json{{"daySessionId", id}}));
    if (now != *d.z)
      e.broke("3 (kapanmis gunun Z'si degismez)", "kapanistaki Z", "degisti",
              fmt::format("Z-{}: {}", d.z_no, first_difference(*d.z, now)));
  }
}

// ---- rule 4: the Z adds up ---------------------------------------------------------------------------------

// Whether a check's money and its products fall on different days: a payment taken in the day before a close
// the day does not hold (a check still open, or carried over and closed later), or a close in the day of a
// check paid in part on an earlier day. The payment is on the TOPLAM of the day it was taken, the products on
// the day of the close.
bool paid_ahead_of_close(Model& m, std::int64_t day) {
  for (const auto& [id, c] : m.checks) {
    const bool closed_today = c.status != "open" && c.closed_day_id == day;
    for (const auto& p : c.payments) {
      if (p.at_close) continue;
      if (!closed_today && p.day_id == day) return true;
      if (closed_today && p.day_id != day) return true;
    }
  }
  return false;
}

void z_adds_up(Evening& e, const Json& z, std::int64_t day, const std::string& which) {
  Kurus products = 0;
  for (const Json& p : z["products"]) products += k(p["revenue"]);
  // What written-off checks collected is a line of its own where the Z prints one, and so are the money taken
  // on checks still open at the close and what earlier days took on the checks the day closed.
  const Kurus takings = products - k_of(z, "discount_total") + k_of(z, "service_charge_total") +
                        k_of(z, "cash_rounding_diff") + k_of(z, "cash_rounding_refunded") +
                        k_of(z, "write_off_collected") + k_of(z, "open_checks_taken") -
                        k_of(z, "earlier_days_taken");
  if (takings != k_of(z, "total_revenue"))
    e.broke("4 (urunler - indirim + servis + yuvarlama = TOPLAM)", lira_text(takings), lira_text(k_of(z, "total_revenue")),
            fmt::format("{}: urunler {} indirim {} servis {} yuvarlama {}+{}", which, lira_text(products),
                        lira_text(k_of(z, "discount_total")), lira_text(k_of(z, "service_charge_total")),
                        lira_text(k_of(z, "cash_rounding_diff")), lira_text(k_of(z, "cash_rounding_refunded"))));
  // A payment taken ahead of a close the day does not hold is on no VAT line of the day's sales: the VAT is
  // held against the money on days without one.
  if (paid_ahead_of_close(e.model(), day)) return;
  Kurus vat = 0;
  std::string buckets;
  for (const Json& b : z["vat_breakdown"]) {
    vat += k(b["gross"]);
    buckets += fmt::format(" %{:.0f}:{}", b["rate"].get<double>(), lira_text(k(b["gross"])));
  }
  // The VAT of the day's own sales: the refunds of earlier days' sales are on no line of this day, and the
  // cash rounding (what is left of it after the refunds gave theirs back) is no sale of any rate.
  const Kurus net = k_of(z, "net_revenue") + k_of(z, "cross_day_refund_total") - k_of(z, "cash_rounding_diff");
  if (std::llabs(vat - net) > static_cast<Kurus>(z["vat_breakdown"].size()))
    e.broke("4 (KDV dokumunun brutu gunun netidir)", lira_text(net), lira_text(vat),
            fmt::format("{}:{} (TOPLAM {} iade {} onceki gun iadesi {} yuvarlama {} NET {})", which, buckets,
                        lira_text(k_of(z, "total_revenue")), lira_text(k_of(z, "refund_total")),
                        lira_text(k_of(z, "cross_day_refund_total")), lira_text(k_of(z, "cash_rounding_diff")),
                        lira_text(k_of(z, "net_revenue"))));
}

void z_cash_lines(Evening& e, const Json& z, const Json& day, const std::string& which) {
  const Kurus lines = k_of(day, "opening_float") + k_of(z, "cash_revenue") + k_of(z, "ar_cash_collected") +
                      k_of(z, "tip_cash") + k_of(z, "cash_movements_net") - k_of(z, "refund_cash");
  if (lines != k_of(day, "expected_cash"))
    e.broke("2 (Z'nin nakit satirlari Beklenen Kasa'yi verir)", lira_text(k_of(day, "expected_cash")), lira_text(lines),
            fmt::format("{}: acilis {} nakit {} cari {} bahsis {} hareket {} iade {}", which,
                        lira_text(k_of(day, "opening_float")), lira_text(k_of(z, "cash_revenue")),
                        lira_text(k_of(z, "ar_cash_collected")), lira_text(k_of(z, "tip_cash")),
                        lira_text(k_of(z, "cash_movements_net")), lira_text(k_of(z, "refund_cash"))));
}

// The ids of the business days of a date: the closed ones the model knows on it, and the open day when its
// report names the date.
std::vector<std::int64_t> days_of_date(Evening& e, const std::string& date, const std::optional<Json>& open_z) {
  std::vector<std::int64_t> out;
  Model& m = e.model();
  for (const auto& [id, d] : m.days)
    if (d.closed && d.business_date == date) out.push_back(id);
  if (m.open_day && open_z && (*open_z)["day"] == date) out.push_back(*m.open_day);
  return out;
}

// The businesses' blocks of a date add up to its net. The breakdown answers by date (every business day of
// it together), and so does the report by date, whose net is the sum of its Zs' nets.
void businesses_add_up(Evening& e, const std::string& date, const std::vector<std::int64_t>& days,
                       const std::string& which) {
  for (std::int64_t id : days)
    if (paid_ahead_of_close(e.model(), id)) return;
  Kurus sum = 0;
  std::string parts;
  for (const Json& row : e.read("pos_business_breakdown", Json{{"day", date}, {"from", nullptr}, {"to", nullptr}})) {
    const Kurus ciro = row["net_cents"].get<Kurus>() - row["refund_cents"].get<Kurus>();
    sum += ciro;
    parts += fmt::format(" {}:{}", row["short_code"].get<std::string>(), lira_text(ciro));
  }
  Json by_date = e.read("pos_end_of_day", Json{{"day", date}});
  const Kurus net = k_of(by_date, "net_revenue") + k_of(by_date, "cross_day_refund_total");
  if (std::llabs(sum - net) > 1)
    e.broke("4 (isletmelerin bloklari gunun netini verir)", lira_text(net), lira_text(sum),
            fmt::format("{} ({} gunu):{}", which, date, parts));
}

// The report by date holds the one business day of its date: it is that day's Z.
// The Z as printed: its sales summary adds up, line by line, to its TOPLAM, which is the answered one, and its
// products are the answered products.
void printed_z_adds_up(Evening& e, std::int64_t day, const Json& z, const std::string& which) {
  auto& printer = e.world().printer();
  const std::size_t before = printer.accepted();
  Answer a = e.world().call("pos_print_z_report", Json{{"daySessionId", day}});
  if (!a.ok) throw SimulatorFault{"Z yazdirilamadi: " + a.error};
  if (!printer.await_accepted(before + 1)) throw SimulatorFault{"Z yaziciya ulasmadi"};
  const auto connections = printer.connections(before + 1);
  if (connections.size() < before + 1) throw SimulatorFault{"Z yazicida bitmedi"};
  const auto lines = printed_lines(connections[before]);
  const auto summary = printed_section(lines, "SATIS OZETI");
  if (summary.empty()) return;
  Kurus sum = 0;
  std::optional<Kurus> total, products;
  std::string text;
  for (const auto& l : summary) {
    auto v = printed_amount(l);
    if (!v) continue;
    if (l.starts_with("TOPLAM")) {
      total = v;
      break;
    }
    if (l.starts_with("Urun Satislari")) products = v;
    sum += *v;
    text += " | " + l;
  }
  Kurus answered_products = 0;
  for (const Json& p : z["products"]) answered_products += k(p["revenue"]);
  if (!total || *total != k_of(z, "total_revenue") || sum != *total || products.value_or(0) != answered_products)
    e.broke("4 (yazdirilan Z'nin satis ozeti TOPLAM'ini verir)",
            fmt::format("satirlar toplami = TOPLAM = {}, urunler {}", lira_text(k_of(z, "total_revenue")),
                        lira_text(answered_products)),
            fmt::format("satirlar {} TOPLAM {}", lira_text(sum), total ? lira_text(*total) : std::string("yok")),
            which + text);
}

void by_date_is_the_z(Evening& e, const Json& z, const std::string& which) {
  const std::string day = z["day"].get<std::string>();
  int days_of_date = 0;
  for (const auto& [id, d] : e.model().days)
    if (d.business_date == day) ++days_of_date;
  if (days_of_date != 1) return;
  Json by_date = e.read("pos_end_of_day", Json{{"day", day}});
  for (const char* key : {"total_revenue", "cash_revenue", "card_revenue", "meal_card_revenue", "refund_total",
                          "net_revenue", "waste_cost", "discount_total", "service_charge_total", "tip_total"}) {
    if (k_of(by_date, key) != k_of(z, key))
      e.broke("4 (tarihe gore rapor o tarihin Z'sidir)", fmt::format("{} {}", key, lira_text(k_of(z, key))),
              lira_text(k_of(by_date, key)), fmt::format("{} / {}", which, day));
  }
  // The same day written without its zeros is either refused or the same day: never an empty one.
  const std::string loose = fmt::format("{}-{}-{}", std::stoi(day.substr(0, 4)), std::stoi(day.substr(5, 2)),
                                        std::stoi(day.substr(8, 2)));
  if (loose != day) {
    Answer a = e.world().call("pos_end_of_day", Json{{"day", loose}});
    if (a.ok && k_of(a.value, "total_revenue") != k_of(z, "total_revenue"))
      e.broke("4 (sifirsiz yazilan gun anahtari o gundur ya da reddedilir)",
              fmt::format("ret ya da TOPLAM {}", lira_text(k_of(z, "total_revenue"))),
              fmt::format("TOPLAM {}", lira_text(k_of(a.value, "total_revenue"))), fmt::format("{} / \"{}\"", which, loose));
  }
}

// The day's VAT by rate is what the model reckons from what it sold, spread the way the tenant's setting says.
void day_vat_reckoned(Evening& e, std::int64_t day, const Json& z, const std::string& which) {
  if (paid_ahead_of_close(e.model(), day)) return;
  const Json settings = e.read("pos_get_settings");
  const bool by_net = settings.value("vat_discount_method", std::string("gross")) == "net";
  const auto expected = day_vat(e.model(), day, by_net);
  if (!expected) return;
  std::map<double, Kurus> till;
  for (const Json& b : z["vat_breakdown"])
    if (k(b["gross"]) != 0) till[b["rate"].get<double>()] += k(b["gross"]);
  if (till != *expected) {
    auto text = [](const std::map<double, Kurus>& m) {
      std::string out;
      for (const auto& [rate, v] : m) out += fmt::format(" %{:.0f}:{}", rate, lira_text(v));
      return out.empty() ? std::string(" (yok)") : out;
    };
    e.broke("4 (gunun KDV dokumu, satilan satirlarin indirim ve servis paylariyla oranlarindadir)", text(*expected),
            text(till), fmt::format("{} ({} dagitimi)", which, by_net ? "net" : "brut"));
  }
}

// ---- rule 4: the fiscal files --------------------------------------------------------------------------------

void fiscal_files(Evening& e) {
  e.read("pos_fiscal_flush");
  const auto dir = e.world().fiscal_dir();
  if (!std::filesystem::exists(dir)) return;
  std::map<std::pair<std::int64_t, std::int64_t>, int> zs;  // (business, day) -> Z lines
  // A sale of several businesses: each business's row, with the lines it files and its share.
  struct Row {
    Json lines, items;
    Kurus filed = 0, share = 0;
    std::optional<Kurus> whole;  // the whole sale's summary lines, as the row restates them
  };
  auto summed = [](const Json& lines) {
    Kurus sum = 0;
    for (const Json& s : lines) sum += s.value("unit_price_gross_kurus", Kurus{0}) * s.value("qty", Kurus{1});
    return sum;
  };
  std::map<std::string, std::vector<Row>> groups;
  // A sale filed before a restore was undone by it, and the order ids it used are handed out again: its rows
  // are no part of the group of the sale that took the id afterwards.
  std::multiset<std::string> lost = e.memory.lost_fiscal_lines;
  {
    for (const std::string& text : Rules::fiscal_file_lines(e)) {
      auto line = parse_json(text);
      if (!line || !line->is_object()) throw SimulatorFault{"mali dosya satiri okunamadi: " + text};
      const Json& l = *line;
      const std::string kind = l.value("kind", "");
      if (kind == "z_report") ++zs[{l.value("business_id", std::int64_t{0}), l.value("day_session_id", std::int64_t{0})}];
      if (auto it = lost.find(text); it != lost.end()) {
        lost.erase(it);
        continue;
      }
      const Json& p = l["payload"];
      if (kind == "sale" && l["group_uid"].is_string() && p.is_object() && p.contains("business")) {
        Row row;
        row.lines = p.value("lines", Json::array());
        row.filed = summed(row.lines);
        row.items = p["business"].value("lines", Json::array());
        row.share = p["business"].value("share_kurus", Kurus{0});
        for (const char* whole : {"order_lines", "check_lines"})
          if (p.contains(whole) && p[whole].is_array()) row.whole = summed(p[whole]);
        groups[l["group_uid"].get<std::string>()].push_back(std::move(row));
      }
    }
  }
  for (const auto& [key, n] : zs)
    if (n != 1)
      e.broke("4 (mali dosyada isletme basina gun basina bir Z)", "1 Z satiri", fmt::format("{} Z satiri", n),
              fmt::format("isletme {} gun #{}", key.first, key.second));
  // Each business files its own lines: the businesses' summary lines together are the sale's once (each
  // business's sum rounded on its own, a kurus per rate), or, where a row does not restate the whole sale's,
  // rows that all carry the same summary and item lines, more than any one business's share, file the whole
  // sale once per business. Two businesses may sell the same amount at one rate (a Pide and two Lahmacun):
  // equal summary lines alone are no copy.
  for (const auto& [group, rows] : groups) {
    if (rows.size() < 2) continue;
    bool same = std::all_of(rows.begin(), rows.end(),
                            [&](const Row& r) { return r.lines == rows.front().lines && r.items == rows.front().items; });
    Kurus sum = 0, largest = 0, rates = 0;
    for (const Row& r : rows) {
      sum += r.filed;
      largest = std::max(largest, r.share);
      rates += static_cast<Kurus>(r.lines.size());
    }
    const std::optional<Kurus> whole = rows.front().whole;
    if (whole ? sum > *whole + rates : same && rows.front().filed > largest + 1)
      e.broke("4 (isletmelerin mali satirlari satisi bir kez sayar)",
              whole ? fmt::format("her isletme kendi satirlarini (satisin satirlari {})", lira_text(*whole))
                    : fmt::format("her isletme kendi satirlarini (payi en cok {})", lira_text(largest)),
              same ? fmt::format("{} isletmenin her biri ayni {} satirlarini, toplam {}", rows.size(),
                                 lira_text(rows.front().filed), lira_text(sum))
                   : fmt::format("{} isletmenin satirlari toplam {}", rows.size(), lira_text(sum)),
              group);
  }
}

// Each business's fiscal rows of a closed day (its sales, less what voids and refunds undid, with each
// restatement's change) add up to its block of the day: what the file tells the fiscal register is what the
// Z tells the owner.
void fiscal_rows_are_the_blocks(Evening& e, const std::string& date, const std::vector<std::int64_t>& days,
                                const std::string& which) {
  std::string from, to;
  for (std::int64_t id : days) {
    if (paid_ahead_of_close(e.model(), id)) return;
    const Json row = day_row(e, id);
    // A written-off check files what it lost, not a sale: such days are left to the Z's own sums.
    if (k_of(e.read("pos_day_report", Json{{"daySessionId", id}}), "loss_total") != 0) return;
    const std::string opened = row["opened_at"].get<std::string>(), closed = row["closed_at"].get<std::string>();
    if (from.empty() || opened < from) from = opened;
    if (to.empty() || closed > to) to = closed;
  }
  if (from.empty()) return;
  e.read("pos_fiscal_flush");
  std::map<std::int64_t, Kurus> filed;
  // Every row the files hold counts: a sale a restore took from the till and the files still state is money
  // the fiscal register holds and the Z does not.
  {
    for (const std::string& text : Rules::fiscal_file_lines(e)) {
      auto line = parse_json(text);
      if (!line || !line->is_object()) continue;
      const Json& l = *line;
      const std::string at = l.value("created_at", "");
      if (at < from || at >= to) continue;
      const std::string kind = l.value("kind", "");
      const Json& p = l["payload"];
      const std::int64_t business = l.value("business_id", std::int64_t{1});
      const bool split = p.is_object() && p.contains("business") && p["business"].is_object();
      const Kurus share = split ? p["business"].value("share_kurus", Kurus{0}) : 0;
      // A row of one business states its sale as a split row's share holds it: a table's sale (and the void
      // of it) carries its cash rounding beside its total, a counter sale's total holds its own.
      const Kurus whole = k_of(p, "total") + k_of(p, "cash_rounding_diff");
      if (kind == "sale") filed[business] += split ? share : whole;
      if (kind == "sale_amend") filed[business] += share - (split ? p["business"].value("previous_share_kurus", Kurus{0}) : 0);
      // The reopening of a written-off check undoes its write-off row, which is no sale either: it takes back
      // what that row filed as collected, shared as the write-off row shares it.
      const bool unwrites = kind == "void_sale" && p.value("prev_status", "") == "written_off";
      if (kind == "void_sale" && !unwrites) filed[business] -= split ? share : whole;
      if (kind == "refund") filed[business] -= split ? share : k_of(p, "amount");
      // A business's refund row states its own part at the top, as its sale row does.
      if (kind == "refund" && split && k_of(p, "amount") != share)
        e.broke("4 (isletmenin mali iade satiri kendi payini tasir)", fmt::format("isletme {} payi {}", business, lira_text(share)),
                fmt::format("satirin tutari {}", lira_text(k_of(p, "amount"))), fmt::format("{} mali iade satiri", which));
      // A written-off check files what it collected in its write-off row; a business of several its part, as
      // its share of the check.
      if (kind == "write_off" || unwrites) {
        const Kurus collected = k_of(p, "collected");
        const Kurus total = split ? p["business"].value("total_kurus", Kurus{0}) : 0;
        const Kurus part = !split ? collected : total > 0 ? collected * share / total : 0;
        filed[business] += unwrites ? -part : part;
      }
    }
  }
  std::map<std::int64_t, Kurus> blocks;
  for (const Json& b : e.read("pos_business_breakdown", Json{{"day", date}, {"from", nullptr}, {"to", nullptr}}))
    blocks[b["business_id"].get<std::int64_t>()] = b["net_cents"].get<Kurus>() - b["refund_cents"].get<Kurus>();
  std::set<std::int64_t> businesses;
  for (const auto& [b, v] : filed) businesses.insert(b);
  for (const auto& [b, v] : blocks) businesses.insert(b);
  for (std::int64_t b : businesses) {
    const Kurus f = filed.contains(b) ? filed[b] : 0;
    const Kurus k = blocks.contains(b) ? blocks[b] : 0;
    if (std::llabs(f - k) > 1)
      e.broke("4 (isletmenin mali satirlari gunun blogunu verir)", fmt::format("isletme {} blogu {}", b, lira_text(k)),
              lira_text(f), fmt::format("{} ({} gunu) mali dosyadaki satis - iptal - iade satirlari", which, date));
  }
}

// ---- rule 5: stock -------------------------------------------------------------------------------------------

std::map<std::int64_t, double> movements(Evening& e) {
  std::map<std::int64_t, double> out;
  e.with_db([&](db::Db& db) {
    auto st = db.query("SELECT stock_item_id, SUM(delta) FROM stock_movements GROUP BY stock_item_id");
    if (!st) throw SimulatorFault{"stok hareketleri okunamadi"};
    while (st->step().value_or(false)) out[st->get<std::int64_t>(0)] = st->get<double>(1);
  });
  return out;
}

void rule5(Evening& e) {
  Model& m = e.model();
  auto moved = movements(e);
  for (const Json& item : e.read("pos_stock_list")) {
    const std::int64_t id = item["local_id"].get<std::int64_t>();
    if (!e.memory.stock_baseline.contains(id)) continue;
    const double level = item["qty_on_hand"].get<double>();
    const double ledger = e.memory.stock_baseline[id] + moved[id];
    const std::string name = item["name"].get<std::string>();
    if (std::fabs(level - ledger) > 0.0005)
      e.broke("5 (stok seviyesi hareketlerinin toplamidir)", fmt::format("{} {:.4f}", name, ledger),
              fmt::format("{:.4f}", level), "seviye ile hareketler ayri dustu");
    if (std::fabs(level - m.stock[id]) > 0.0015)
      e.broke("5 (bir satir aldigindan fazlasini geri vermez, satilan almadigini almaz)",
              fmt::format("{} {:.4f}", name, m.stock[id]), fmt::format("{:.4f}", level),
              "seviye, simulatorun satip geri aldiklarindan ayri dustu");
  }
}

// A line's cost is what its units take from stock, as sold: a correction that keeps the line keeps its cost
// per unit, and a line amended down costs what is left of it.
void line_costs(Evening& e) {
  std::map<std::int64_t, std::pair<std::int64_t, Kurus>> rows;
  e.with_db([&](db::Db& db) {
    auto st = db.query("SELECT local_id, qty, cost_cents FROM order_items WHERE status != 'void'");
    if (!st) throw SimulatorFault{"siparis satirlari okunamadi"};
    while (st->step().value_or(false))
      rows[st->get<std::int64_t>(0)] = {st->get<std::int64_t>(1), st->get<std::int64_t>(2)};
  });
  for (const auto& [id, o] : e.model().orders) {
    if (o.status == "void") continue;
    for (const auto& l : o.lines) {
      if (l.void_line || l.qty <= 0) continue;
      auto row = rows.find(l.item_id);
      if (row == rows.end()) continue;
      const Kurus expected = l.unit_cost * l.qty;
      if (row->second.second != expected)
        e.broke("5 (bir satirin maliyeti elinde kalan stogun satildigi andaki maliyetidir)",
                fmt::format("{} adet {} icin {}", l.qty, l.name, lira_text(expected)), lira_text(row->second.second),
                fmt::format("siparis #{} satir #{}", id, l.item_id));
    }
  }
}

// ---- rule 6: the outbox --------------------------------------------------------------------------------------

void rule6(Evening& e) {
  std::vector<std::tuple<std::int64_t, std::string, std::string, std::optional<std::string>, std::string>> rows;
  e.with_db([&](db::Db& db) {
    auto st = db.query("SELECT id, idempotency_key, payload_json, synced_at, operation FROM sync_queue ORDER BY id");
    if (!st) throw SimulatorFault{"outbox okunamadi"};
    while (st->step().value_or(false))
      rows.emplace_back(st->get<std::int64_t>(0), st->get<std::string>(1), st->get<std::string>(2),
                        st->get<std::optional<std::string>>(3), st->get<std::string>(4));
  });
  for (const auto& [id, key, payload, synced, operation] : rows) {
    auto [it, added] = e.memory.outbox_keys.try_emplace(key, payload, false);
    if (!added && it->second.first != payload) {
      if (it->second.second)
        e.broke("6 (bir anahtar bir kez, tek icerikle kuyruga girer)", it->second.first.substr(0, 240),
                payload.substr(0, 240), fmt::format("{} anahtari {} ({}), bulut ilk icerigi almisti", operation, key, id));
      it->second = {payload, false};
    }
    if (synced) it->second.second = true;
    if (synced) {
      auto [s, first] = e.memory.synced_rows.try_emplace(id, *synced);
      if (!first && s->second != *synced)
        e.broke("6 (bulutun aldigi satir bir kez isaretlenir)", s->second, *synced,
                fmt::format("outbox #{} {} {}", id, operation, key));
    }
  }
  auto conflicts = e.world().cloud().key_conflicts();
  for (std::size_t i = e.memory.conflicts_seen; i < conflicts.size(); ++i)
    e.broke("6 (bulut bir anahtari tek icerikle alir)", conflicts[i].first.substr(0, 200), conflicts[i].later.substr(0, 200),
            "anahtar " + conflicts[i].key);
  e.memory.conflicts_seen = conflicts.size();
  auto numbers = e.world().cloud().number_conflicts();
  for (std::size_t i = e.memory.number_conflicts_seen; i < numbers.size(); ++i)
    e.broke("6 (bulutta bir siparis numarasi tek siparisindir)", "anahtar " + numbers[i].first,
            "anahtar " + numbers[i].later, "siparis " + numbers[i].key);
  e.memory.number_conflicts_seen = numbers.size();
}

// ---- rule 7: the next guest pays for what they ordered --------------------------------------------------------

// The check a check's guests pay with now: itself, or the check it is merged into.
std::int64_t paying_check(Model& m, std::int64_t id) {
  for (int hops = 0; hops < 16; ++hops) {
    auto c = m.checks.find(id);
    if (c == m.checks.end() || c->second.status != "merged") return id;
    id = c->second.merged_into;
  }
  return id;
}

void rule7(Evening& e) {
  Model& m = e.model();
  // A settled check's online money went with its close.
  std::erase_if(e.memory.online_shown, [&](const auto& p) {
    auto c = m.checks.find(p.first);
    return c == m.checks.end() || c->second.status == "closed" || c->second.status == "written_off";
  });
  for (const auto& [id, c] : m.checks) {
    if (c.status != "open") continue;
    Json s = e.read("pos_get_session", Json{{"sessionId", id}});
    // The check's own orders as the till keeps them: what is in question is what else its total holds.
    Kurus own = 0;
    for (const Json& o : s.value("orders", Json::array())) {
      if (o.value("status", "") == "void") continue;
      own += std::max<Kurus>(0, k_of(o, "subtotal") - k_of(o, "discount_applied"));
    }
    Kurus qr = 0;
    for (const Json& r : s.value("remote_orders", Json::array())) {
      const std::int64_t server = r["server_id"].get<std::int64_t>();
      auto owner = e.memory.qr_owner.find(server);
      if (owner == e.memory.qr_owner.end() || paying_check(m, owner->second) != id)
        e.broke("7 (masanin yeni misafiri kendi QR siparisini oder)", "yalniz bu adisyon icin verilen QR siparisleri",
                fmt::format("QR siparisi #{} ({})", server, owner == e.memory.qr_owner.end() ? std::string("bilinmiyor")
                                                                                     : fmt::format("adisyon #{} icin", owner->second)),
                fmt::format("adisyon #{} masa {}", id, c.table_id));
      qr += k(r["total"]);
      m.checks[id].qr_orders.insert(server);
    }
    Kurus placed = 0;
    for (const auto& [q, owner] : e.memory.qr_owner)
      if (paying_check(m, owner) == id) placed += e.memory.qr_total[q];
    const Kurus total = k_of(s, "total") - k_of(s, "service_charge");
    if (total > own + placed + 1)
      e.broke("7 (yeni adisyonun tutari kendi satirlari ve kendi QR siparisleridir)",
              fmt::format("en cok {} (satirlar {} + QR {})", lira_text(own + placed), lira_text(own), lira_text(placed)),
              lira_text(total), fmt::format("adisyon #{} masa {}", id, c.table_id));
    Kurus online = 0, shown = 0;
    for (const auto& [check, paid] : e.memory.online_for)
      if (paying_check(m, check) == id) online += paid;
    for (auto& [check, was] : e.memory.online_shown)
      if (paying_check(m, check) == id && m.checks.contains(check)) shown += was;
    const Kurus now = k_of(s, "online_paid");
    if (now > online)
      e.broke("7 (yeni adisyonun online alacagi kendisi icin odenendir)",
              fmt::format("en cok {}", lira_text(online)), lira_text(now),
              fmt::format("adisyon #{} masa {}", id, c.table_id));
    // Money the till counted for the check stays the check's through a move, a merge or a pull that does not
    // name it: the guests paid it.
    const Kurus floor = std::min(online, shown);
    if (now < floor)
      e.broke("7 (adisyonun online parasi tasinma ve birlesmede kaybolmaz)", fmt::format("en az {}", lira_text(floor)),
              lira_text(now), fmt::format("adisyon #{} masa {} (misafirlerin odedigi {})", id, c.table_id, lira_text(online)));
    for (auto& [check, was] : e.memory.online_shown)
      if (paying_check(m, check) == id) was = 0;
    e.memory.online_shown[id] = now;
  }
}

}  // namespace

void Rules::start(Evening& e) {
  Model& m = e.model();
  const auto& seeds = menu_seeds();
  const auto& stock = e.world().stock();
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    MenuState s;
    s.uid = seeds[i].uid;
    s.id = e.world().menu()[i].id;
    s.name = seeds[i].name;
    s.price = kurus(seeds[i].price);
    s.vat_rate = seeds[i].vat_rate;
    s.business_id = seeds[i].business_id;
    s.beverage = seeds[i].category_uid == "kat-icecek";
    for (const auto& [index, qty] : seeds[i].recipe) s.recipe.emplace_back(stock[index].id, qty);
    m.menu[s.id] = s;
  }
  auto moved = movements(e);
  for (const Json& item : e.read("pos_stock_list")) {
    const std::int64_t id = item["local_id"].get<std::int64_t>();
    const double level = item["qty_on_hand"].get<double>();
    m.stock[id] = level;
    m.stock_cost[id] = item["unit_cost_cents"].get<Kurus>();
    e.memory.stock_baseline[id] = level - moved[id];
  }
  rule6(e);
}

void Rules::check(Evening& e, bool expensive) {
  rule1(e);
  rule2(e);
  rule3(e);
  rule6(e);
  rule7(e);
  rule5(e);
  account_balance(e);
  line_costs(e);
  if (!expensive) return;
  Model& m = e.model();
  if (m.open_day) {
    Json z = e.read("pos_day_report", Json{{"daySessionId", *m.open_day}});
    const std::string which = fmt::format("acik gun Z-{}", m.days[*m.open_day].z_no);
    z_adds_up(e, z, *m.open_day, which);
    const std::string date = z["day"].get<std::string>();
    businesses_add_up(e, date, days_of_date(e, date, z), which);
  }
  fiscal_files(e);
}

void Rules::check_sale_filed_at(Evening& e, std::int64_t check, const std::string& closed_at,
                                const std::map<double, Kurus>& vat) {
  e.read("pos_fiscal_flush");
  const auto dir = e.world().fiscal_dir();
  if (!std::filesystem::exists(dir)) return;
  // The sale's rows, one per business when it sold for several: together they file its lines.
  std::optional<std::map<double, Kurus>> filed;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    for (std::string text; std::getline(in, text);) {
      auto line = parse_json(text);
      if (!line || !line->is_object() || line->value("kind", "") != "sale") continue;
      const Json& p = (*line)["payload"];
      if (!p.is_object() || p.value("source", "") != "table" || p.value("closed_at", Json()) != closed_at) continue;
      if (!filed) filed.emplace();
      for (const Json& s : p.value("lines", Json::array()))
        (*filed)[s.value("vat", 0.0)] += s.value("unit_price_gross_kurus", Kurus{0}) * s.value("qty", Kurus{1});
    }
  }
  if (!filed) return;
  std::map<double, Kurus> expected = vat;
  std::erase_if(expected, [](const auto& p) { return p.second == 0; });
  if (*filed != expected) {
    auto text = [](const std::map<double, Kurus>& m) {
      std::string out;
      for (const auto& [rate, v] : m) out += fmt::format(" %{:.0f}:{}", rate, lira_text(v));
      return out;
    };
    e.broke("4 (mali satis satirlari satirlarin oranlarindadir)", text(expected), text(*filed),
            fmt::format("adisyon #{} mali satisi", check));
  }
}

std::optional<Rules::DaySums> Rules::day_sums(Evening& e) {
  Model& m = e.model();
  if (!m.open_day) return std::nullopt;
  DaySums sums;
  Json z = e.read("pos_day_report", Json{{"daySessionId", *m.open_day}});
  for (const Json& b : z["vat_breakdown"]) sums.vat[b["rate"].get<double>()] = k(b["gross"]);
  for (const Json& row :
       e.read("pos_business_breakdown", Json{{"day", z["day"]}, {"from", nullptr}, {"to", nullptr}})) {
    sums.gross[row["business_id"].get<std::int64_t>()] = row["gross_cents"].get<Kurus>();
    sums.refunded[row["business_id"].get<std::int64_t>()] = row["refund_cents"].get<Kurus>();
  }
  return sums;
}

void Rules::day_sums_moved(Evening& e, const DaySums& before, const std::map<double, Kurus>& vat,
                           const std::optional<std::map<std::int64_t, Kurus>>& gross,
                           const std::optional<std::map<std::int64_t, Kurus>>& refunded, const std::string& what) {
  auto after = day_sums(e);
  if (!after) return;
  auto moved = [](const auto& was, const auto& now) {
    std::map<typename std::decay_t<decltype(was)>::key_type, Kurus> out;
    for (const auto& [key, v] : now) out[key] += v;
    for (const auto& [key, v] : was) out[key] -= v;
    std::erase_if(out, [](const auto& p) { return p.second == 0; });
    return out;
  };
  auto nonzero = [](auto m) {
    std::erase_if(m, [](const auto& p) { return p.second == 0; });
    return m;
  };
  auto text = [](const auto& m, const char* prefix) {
    std::string out;
    for (const auto& [key, v] : m) out += fmt::format(" {}{}:{}", prefix, key, lira_text(v));
    return out.empty() ? std::string(" (yok)") : out;
  };
  // A bucket at 0.00 may be one the till cut off below zero (a day whose refunds of earlier sales outweigh its
  // own): its move says nothing of the step.
  auto clipped = [](const std::map<double, Kurus>& m) {
    return std::any_of(m.begin(), m.end(), [](const auto& p) { return p.second == 0; });
  };
  if (!clipped(before.vat) && !clipped(after->vat) && moved(before.vat, after->vat) != nonzero(vat))
    e.broke("4 (KDV dokumu satirin satildigi oranla kipirdar)", text(nonzero(vat), "%"),
            text(moved(before.vat, after->vat), "%"), what);
  if (gross && moved(before.gross, after->gross) != nonzero(*gross))
    e.broke("4 (isletme bloklari satirin satildigi isletmeyle kipirdar)", text(nonzero(*gross), "isletme "),
            text(moved(before.gross, after->gross), "isletme "), what);
  if (refunded && moved(before.refunded, after->refunded) != nonzero(*refunded))
    e.broke("4 (iade, satirin satildigi isletmeden duser)", text(nonzero(*refunded), "isletme "),
            text(moved(before.refunded, after->refunded), "isletme "), what);
}

void Rules::shift_closed(Evening& e, ShiftModel& shift) {
  Json row = shift_row(e, shift);
  const Kurus expected = shift.opening + shift.cash_flow;
  if (k_of(row, "expected_cash") != expected)
    e.broke("2 (vardiyanin beklenen nakdi kendi penceresinde hareket eden nakittir)", lira_text(expected),
            lira_text(k_of(row, "expected_cash")), fmt::format("kapanan vardiya #{}", shift.id));
  shift.closed = true;
  shift.snapshot = row;
}

void Rules::day_closed(Evening& e, DayModel& day) {
  Json z = e.read("pos_day_report", Json{{"daySessionId", day.id}});
  Json row = day_row(e, day.id);
  const std::string which = fmt::format("Z-{}", day.z_no);
  const Kurus expected = day.opening + day.cash_flow;
  if (k_of(row, "expected_cash") != expected)
    e.broke("2 (gunun vardiyalari Z'sini verir: beklenen kasa)", lira_text(expected), lira_text(k_of(row, "expected_cash")),
            which);
  z_cash_lines(e, z, row, which);
  z_adds_up(e, z, day.id, which);
  day_vat_reckoned(e, day.id, z, which);
  // The day's net: what every method took in it, less what it gave back, online money its closes booked
  // included.
  {
    Kurus expected = 0;
    for (const auto& [method, v] : day.takings) expected += v;
    for (const auto& [method, v] : day.given_for_earlier) expected -= v;
    for (const auto& [id, c] : e.model().checks)
      for (const auto& p : c.payments)
        if (p.method == kOnline && p.day_id == day.id) expected += p.amount;
    if (k_of(z, "net_revenue") != expected)
      e.broke("4 (gunun NET'i gunun aldigi eksi verdigidir)", lira_text(expected), lira_text(k_of(z, "net_revenue")),
              fmt::format("{}: TOPLAM {} iade {} onceki gun iadesi {}", which, lira_text(k_of(z, "total_revenue")),
                          lira_text(k_of(z, "refund_total")), lira_text(k_of(z, "cross_day_refund_total"))));
  }
  // The terminals: what the day's Z says each took, less what it gave back, is what the model moved by it.
  for (const auto& [method, taken, back] : {std::tuple{std::string(kCard), "card_revenue", "refund_card"},
                                            std::tuple{std::string(kMealCard), "meal_card_revenue", "refund_meal_card"}}) {
    auto get = [&](const std::map<std::string, Kurus>& map) { return map.contains(method) ? map.at(method) : 0; };
    const Kurus expected = get(day.takings) - get(day.given_for_earlier);
    // The Z gives back an earlier day's sale by card among its cross-day refunds (those not in cash).
    const Kurus earlier = method == kCard ? k_of(z, "cross_day_refund_total") - k_of(z, "cross_day_refund_cash") : 0;
    const Kurus till = k_of(z, taken) - k_of(z, back) - earlier;
    if (till != expected)
      e.broke("2 (Z'nin terminal satirlari, gunun o yolla aldigi ve verdigidir)", fmt::format("{} {}", method, lira_text(expected)),
              lira_text(till), fmt::format("{}: {} {} iade {}", which, taken, lira_text(k_of(z, taken)), lira_text(k_of(z, back))));
  }
  day.closed = true;
  day.business_date = z["day"].get<std::string>();
  day.z = frozen(z);
  by_date_is_the_z(e, z, which);
  printed_z_adds_up(e, day.id, z, which);
  const std::string date = z["day"].get<std::string>();
  const auto days = days_of_date(e, date, std::nullopt);
  businesses_add_up(e, date, days, which);
  fiscal_rows_are_the_blocks(e, date, days, which);
}

void Rules::day_reopened(Evening& e, DayModel& day) {
  Model& m = e.model();
  day.closed = false;
  day.z.reset();
  m.open_day = day.id;
  for (auto& [id, s] : m.shifts)
    if (s.day_id == day.id) s.snapshot.reset();
}

void Rules::before_sync(Evening& e) {
  e.memory.unsynced_before_sync.clear();
  e.with_db([&](db::Db& db) {
    auto st = db.query("SELECT id FROM sync_queue WHERE synced_at IS NULL");
    if (!st) throw SimulatorFault{"outbox okunamadi"};
    while (st->step().value_or(false)) e.memory.unsynced_before_sync.insert(st->get<std::int64_t>(0));
  });
}

void Rules::after_sync(Evening& e, CloudMode mode) {
  if (mode == CloudMode::failing || mode == CloudMode::silent) {
    std::vector<std::int64_t> marked;
    e.with_db([&](db::Db& db) {
      auto st = db.query("SELECT id FROM sync_queue WHERE synced_at IS NOT NULL");
      if (!st) throw SimulatorFault{"outbox okunamadi"};
      while (st->step().value_or(false)) {
        const std::int64_t id = st->get<std::int64_t>(0);
        if (e.memory.unsynced_before_sync.contains(id)) marked.push_back(id);
      }
    });
    if (!marked.empty())
      e.broke("6 (bulut hata verirken satir isaretlenmez)", "isaretlenen yok", fmt::format("{} satir", marked.size()),
              fmt::format("ilk outbox #{}", marked.front()));
    return;
  }
  // The menu the cloud served is the till's menu from now on.
  Model& m = e.model();
  for (const CloudMenuItem& c : e.world().cloud().menu()) {
    for (auto& [id, s] : m.menu) {
      if (s.uid != c.uid) continue;
      s.price = kurus(c.price);
      s.vat_rate = c.vat_rate;
      s.business_id = c.business_id;
      s.deleted = c.deleted;
    }
  }
}

void Rules::after_restore(Evening& e) {
  e.memory.synced_rows.clear();
  e.memory.online_shown.clear();
}

std::vector<std::string> Rules::fiscal_file_lines(Evening& e) {
  std::vector<std::string> out;
  const auto dir = e.world().fiscal_dir();
  if (!std::filesystem::exists(dir)) return out;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) out.push_back(text);
  }
  return out;
}


void Rules::order_priced(Evening& e, OrderModel& o, const Json& answer, const std::string& method,
                         const std::string& what) {
  Kurus subtotal = 0;
  for (const auto& l : o.lines)
    if (!l.void_line) subtotal += l.unit * l.qty;
  const Kurus discount = discount_of(o.discount_type, o.discount_value, subtotal);
  Kurus total = subtotal - discount;
  if (method == kCash) total = cash_round(total);
  const Kurus till_sub = k_of(answer, "subtotal"), till_discount = k_of(answer, "discount_applied"),
              till_total = k_of(answer, "total");
  if (till_sub != subtotal || till_discount != discount || till_total != total)
    e.broke("1 (siparisin tutari satirlari, istenen indirim ve nakit yuvarlamasidir)",
            fmt::format("ara toplam {} indirim {} toplam {}", lira_text(subtotal), lira_text(discount), lira_text(total)),
            fmt::format("ara toplam {} indirim {} toplam {}", lira_text(till_sub), lira_text(till_discount),
                        lira_text(till_total)),
            fmt::format("{} ({} {}{})", what, o.discount_type.empty() ? "indirimsiz" : o.discount_type, o.discount_value,
                        method.empty() ? "" : ", " + method));
  o.subtotal = subtotal;
  o.discount = discount;
  o.total = total;
}

Rules::CloseFigures Rules::check_closed(Evening& e, CheckModel& c, const Json& answer, const std::string& method,
                                        Kurus service, Kurus online, const std::vector<std::int64_t>& qr_orders,
                                        const std::string& what) {
  Model& m = e.model();
  CloseFigures f;
  // The QR orders the till holds for the check (rule 7 holds that they are its own), at what the guests
  // ordered them for.
  // A check reopened after a close or a write-off sells the QR orders of that close again, though the till
  // no longer lists them; a check unmerged takes its own back.
  for (std::int64_t q : qr_orders) c.qr_orders.insert(q);
  Kurus qr = 0;
  for (std::int64_t q : c.qr_orders) {
    auto owner = e.memory.qr_owner.find(q);
    if (owner != e.memory.qr_owner.end() && paying_check(m, owner->second) == c.id) qr += e.memory.qr_total[q];
  }
  c.qr_goods = qr;
  c.service = service;
  f.total = check_goods(m, c) + service;
  Kurus prepaid = 0;
  for (const auto& p : c.payments)
    if (!p.at_close) prepaid += p.amount;
  f.due = f.total - prepaid - online;
  // A check its guests overpaid is refused: what the till took beyond the total would be on no sale.
  if (f.due < 0)
    e.broke("1 (fazla odenmis adisyon kapanmaz)", "ret",
            fmt::format("kapandi: toplam {} ara odeme {} online {}", lira_text(f.total), lira_text(prepaid), lira_text(online)),
            what);
  f.due = std::max<Kurus>(f.due, 0);
  const Kurus till_total = k_of(answer, "total"), till_rounding = k_of(answer, "cash_rounding_diff");
  // A split close rounds its cash parts (its step holds them).
  f.rounding = method == kCash ? cash_round(f.due) - f.due : method == "split" ? till_rounding : 0;
  if (till_total != f.total || till_rounding != f.rounding)
    e.broke("1 (adisyonun tutari siparisleri, QR siparisleri ve servistir; nakit adima yuvarlanir)",
            fmt::format("toplam {} yuvarlama {}", lira_text(f.total), lira_text(f.rounding)),
            fmt::format("toplam {} yuvarlama {}", lira_text(till_total), lira_text(till_rounding)),
            fmt::format("{} (mallar {} QR {} servis {} odenecek {})", what, lira_text(check_goods(m, c) - qr), lira_text(qr),
                        lira_text(service), lira_text(f.due)));
  return f;
}

void Rules::account_balance(Evening& e) {
  for (const Json& a : e.read("pos_ar_list_accounts")) {
    if (a["local_id"].get<std::int64_t>() != e.world().account_id()) continue;
    const Kurus till = k_of(a, "balance");
    if (till != e.model().account_balance)
      e.broke("1 (cari hesabin bakiyesi ona yazilan ve ondan odenendir)", lira_text(e.model().account_balance),
              lira_text(till), "cari hesap");
  }
}


void Rules::refund_moved(Evening& e, const DaySums& before, const std::map<double, Kurus>& vat,
                         const std::map<std::int64_t, Kurus>& refunded, Kurus amount, Kurus slack,
                         const std::string& what) {
  auto after = day_sums(e);
  if (!after) return;
  auto diff = [](const auto& expected, const auto& was, const auto& now) {
    using Key = typename std::decay_t<decltype(expected)>::key_type;
    std::map<Key, std::pair<Kurus, Kurus>> out;  // expected, moved
    for (const auto& [key, v] : expected) out[key].first += v;
    for (const auto& [key, v] : now) out[key].second += v;
    for (const auto& [key, v] : was) out[key].second -= v;
    return out;
  };
  auto text = [](const auto& m, bool moved, const char* prefix) {
    std::string out;
    for (const auto& [key, v] : m)
      if ((moved ? v.second : v.first) != 0) out += fmt::format(" {}{}:{}", prefix, key, lira_text(moved ? v.second : v.first));
    return out.empty() ? std::string(" (yok)") : out;
  };
  const auto businesses = diff(refunded, before.refunded, after->refunded);
  Kurus sum = 0;
  bool off = false;
  for (const auto& [b, v] : businesses) {
    sum += v.second;
    if (std::llabs(v.first - v.second) > slack) off = true;
  }
  if (off || sum != amount)
    e.broke("4 (iade, satirlarin satildigi isletmelerden kalanlari kadar duser)", text(businesses, false, "isletme "),
            text(businesses, true, "isletme "), fmt::format("{} (tutar {})", what, lira_text(amount)));
  // A bucket at 0.00 may be one the till cut off below zero: its move says nothing of the step.
  for (const auto& m : {before.vat, after->vat})
    for (const auto& [rate, v] : m)
      if (v == 0) return;
  const auto rates = diff(vat, before.vat, after->vat);
  off = false;
  for (const auto& [rate, v] : rates)
    if (std::llabs(v.first - v.second) > slack) off = true;
  if (off)
    e.broke("4 (iade KDV'yi satirlarin satildigi oranlardan dusurur)", text(rates, false, "%"), text(rates, true, "%"),
            fmt::format("{} (tutar {})", what, lira_text(amount)));
}
}  // namespace morvika::evenings
