/*
 * Lays a payload out as receipt lines and returns them as a document, as printer bytes or as plain
 * text. The kind picks one of five layouts, and a kind without a layout of its own gets the
 * general one. Each layout appends to a single EscPosDoc from top to bottom, so the order of the
 * calls is the order on paper. The layouts share small helpers for header, amounts, payment
 * wording and footer. Nothing is kept between calls, and missing optional fields either drop their
 * line or print a placeholder.
 */
#include "printer/render.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string_view>

#include "printer/layout_text.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

// Present and at least one character long.
bool filled(const std::optional<std::string>& s) {
  return s && !s->empty();
}

std::string or_dash(std::string text) {
  return text.empty() ? "-" : text;
}

std::string currency_of(const PayloadTotals& totals) {
  return totals.currency.empty() ? std::string(kDefaultCurrency) : totals.currency;
}

// A(x): the amount with a blank and the currency.
std::string amount_with_currency(double amount, const PayloadTotals& totals) {
  return fmt::format("{} {}", money_text(amount), currency_of(totals));
}

std::string order_no_text(const Payload& p) {
  return json_value_text(p.meta.order_no);
}

// The label is added even when the number is missing: number 7 with label Bahce gives "7 (Bahce)",
// no number gives "- (Bahce)".
std::string table_text(const PayloadMeta& meta) {
  std::string text = or_dash(json_value_text(meta.table_no));
  if (filled(meta.table_label)) text = fmt::format("{} ({})", text, *meta.table_label);
  return text;
}

// The views point at string literals, so they outlive the payload. Codes are compared exactly, and
// an unknown one gives no word rather than the raw code.
std::optional<std::string_view> payment_word(const PayloadMeta& meta) {
  if (!meta.payment_method) return std::nullopt;
  const std::string& m = *meta.payment_method;
  if (m == "kart") return "KART";
  if (m == "nakit") return "NAKIT";
  if (m == "account") return "CARI";
  if (m == "parcali") return "PARCALI";
  if (m == "meal_card") return "YEMEK KARTI";
  return std::nullopt;
}

// What the payment line of an order says: the payment word, and for an order not paid yet that it is not,
// before the word, so that a guest never reads a pay-later slip as settled.
std::optional<std::string> payment_text(const PayloadMeta& meta) {
  auto word = payment_word(meta);
  // Only the exact status "unpaid" adds the warning; a missing or different status prints the word
  // alone. An unpaid order with "kart" reads "ODENMEDI (KART)", and with no known method just
  // "ODENMEDI".
  if (meta.payment_status != "unpaid") return word ? std::optional<std::string>(*word) : std::nullopt;
  return word ? fmt::format("ODENMEDI ({})", *word) : std::string("ODENMEDI");
}

std::string item_label(const PayloadItem& item) {
  if (item.service_type == kServiceTypeTakeAway) return fmt::format("{} [PAKET]", item.name);
  return item.name;
}

double line_total(const PayloadItem& item) {
  return item.line_total.value_or(0.0);
}

void header(EscPosDoc& doc, const Payload& p, bool with_address) {
  if (filled(p.header.restaurant)) doc_title(doc, upper_tr(*p.header.restaurant), 2);
  if (with_address && filled(p.header.address)) doc_centered(doc, *p.header.address);
}

// The brand line between two blank lines, last on every printout.
void footer(EscPosDoc& doc) {
  doc_blank_line(doc);
  doc_centered_bold(doc, kFooterBrand);
  doc_blank_line(doc);
}

// The end of the slips and reports: the "=" rule and the footer.
void rule_and_footer(EscPosDoc& doc) {
  doc_rule_double(doc);
  footer(doc);
}

// Prints its label even when the time is missing, unlike the report and slip layouts, which leave
// the line out.
void datetime_line(EscPosDoc& doc, const PayloadMeta& meta) {
  doc_prefixed(doc, "Tarih   : ", meta.datetime.value_or(""), false);
}

// Prints what belongs under one item row: modifiers, the note, allergens and the allergy warning.
// Only the general layout reaches it, through plain_item, so the customer slip, the reports and
// the refund slip show none of this.
void item_details(EscPosDoc& doc, const Payload& p, const PayloadItem& item) {
  const std::size_t w = doc.width;
  for (const PayloadModifier& mod : item.modifiers) {
    std::string text = mod.qty < 2 ? fmt::format("   - {}", mod.name) : fmt::format("   - {}x {}", mod.qty, mod.name);
    if (mod.price_delta != 0) {
      // The price shown covers the whole row: a delta of 5 on a modifier taken twice, for an item
      // of quantity 3, shows 5 * 2 * 3 = 30. A modifier quantity below 2 counts as 1, matching the
      // text above, which then prints no count.
      double times = static_cast<double>(mod.qty >= 2 ? mod.qty : 1) * static_cast<double>(item.qty);
      double amount = mod.price_delta * times;
      std::string price = fmt::format(" ({}{})", amount > 0 ? "+" : "", money_text(amount));
      // Measured in characters and not bytes, because Turkish letters take more than one byte in
      // UTF-8 and would make the text look too wide.
      std::size_t price_len = char_count(price);
      // The name is cut, never the price: at 32 columns a price of 9 characters leaves 23 for the
      // name. The comparison guards the unsigned subtraction, which would wrap to a huge width if
      // the price were wider than the line.
      doc_text_line(doc, truncate_chars(text, price_len < w ? w - price_len : 0) + price);
    } else {
      doc_text_line(doc, truncate_chars(text, w));
    }
  }
  if (filled(item.note)) doc_prefixed(doc, "   ", "* Not: " + *item.note, false);
  // Allergens of the product go on the order ticket alone, while the allergy note below prints for
  // every kind that lists items through here, so the two conditions must stay separate.
  if (p.kind == kind::kOrderTicket && !item.allergens.empty()) {
    doc_prefixed(doc, "   ", fmt::format("! ALERJEN: {}", fmt::join(item.allergens, ", ")), false);
  }
  if (item.allergy_note && !is_blank(*item.allergy_note)) {
    doc_blank_line(doc);
    doc_reverse(doc, true);
    doc_title(doc, "!!! ALERJI UYARISI !!!", 1);
    doc_centered_bold(doc, upper_tr(*item.allergy_note));
    // Reverse printing is a mode that stays on until switched off, so this must follow the last
    // warning line or the rest of the document would be inverted too.
    doc_reverse(doc, false);
    doc_blank_line(doc);
  }
}

void plain_item(EscPosDoc& doc, const Payload& p, const PayloadItem& item) {
  doc_item_row(doc, item.qty, item_label(item), money_text(line_total(item)));
  item_details(doc, p, item);
}

// The items of one business on a shared document. The pointers refer into the payload's own item
// list, which must stay unchanged while the groups are in use.
struct BusinessGroup {
  std::optional<std::string> label;
  std::optional<std::string> code;  // recorded with the label
  std::vector<const PayloadItem*> items;
};

// Prints the items flat, or grouped by business with a subtotal each. Items without a business id
// share group 0. The map sorts by id, so items of business 2, business 1 and none print as
// "ATANMAMIS", then 1, then 2, whatever their order in the payload; within a group the payload
// order is kept.
void item_list(EscPosDoc& doc, const Payload& p) {
  std::map<std::int64_t, BusinessGroup> groups;
  bool any_label = false;
  for (const PayloadItem& item : p.items) {
    BusinessGroup& group = groups[item.business_id.value_or(0)];
    group.items.push_back(&item);
    // The first item with a business name labels its group; later names for the same id are
    // ignored. An item without a name still joins the group but leaves the label open for the next
    // one.
    if (group.label || !filled(item.business_name)) continue;
    if (filled(item.business_code)) {
      group.label = fmt::format("[{}] {}", *item.business_code, *item.business_name);
      group.code = item.business_code;
    } else {
      group.label = item.business_name;
    }
    any_label = true;
  }
  // Grouping needs two or more groups and at least one name. With a single business, or with ids
  // alone, headings and subtotals would tell the reader nothing, so the items print in payload
  // order.
  if (groups.size() < 2 || !any_label) {
    for (const PayloadItem& item : p.items) plain_item(doc, p, item);
    return;
  }
  for (const auto& [id, group] : groups) {
    doc_text_line(doc, group.label ? upper_tr(*group.label) : std::string("ATANMAMIS"));
    double sum = 0;
    for (const PayloadItem* item : group.items) {
      plain_item(doc, p, *item);
      sum += line_total(*item);
    }
    std::string label = group.code ? fmt::format("   [{}] Toplam", *group.code) : std::string("   Grup Toplam");
    doc_row(doc, label, money_text(sum), false, false);
  }
}

// Prints the note under its own rule, with the copy mark taken out of the text and shown in
// reverse. A note without the mark is printed whole and untrimmed, so its own line layout is
// handed on as it is.
void note_block(EscPosDoc& doc, const Payload& p) {
  if (!filled(p.note)) return;
  const std::string& note = *p.note;
  doc_rule_single(doc);
  std::size_t nl = note.find('\n');
  // Without a line break `nl` is npos and the whole note is the first line. Trimming lets the mark
  // match with blanks around it.
  std::string_view first = trim_ws(std::string_view(note).substr(0, nl));
  std::string_view rest = nl == std::string::npos ? std::string_view() : trim_ws(std::string_view(note).substr(nl + 1));
  std::string_view remaining = note;
  if (first == kCopyMark) {
    doc_blank_line(doc);
    doc_reverse(doc, true);
    doc_centered_bold(doc, kCopyMark);
    doc_reverse(doc, false);
    doc_blank_line(doc);
    remaining = rest;
  }
  // A note of nothing but the copy mark ends here, so no empty customer note heading follows it.
  if (remaining.empty()) return;
  doc_text_line(doc, "Musteri Notu:");
  doc_text_block(doc, remaining);
}

// Prints the amounts as given and does not add them up: the total comes from the payload and is
// not checked against the lines above it. Without totals even the rule is left out.
void totals_block(EscPosDoc& doc, const Payload& p) {
  if (!p.totals) return;
  const PayloadTotals& t = *p.totals;
  doc_rule_single(doc);
  if (t.subtotal) doc_row(doc, "Ara Toplam", amount_with_currency(*t.subtotal, t), false, false);
  if (t.service_charge && *t.service_charge != 0) {
    doc_row(doc, "Servis", amount_with_currency(*t.service_charge, t), false, false);
  }
  // The small threshold keeps a rounding residue of a double from printing as a discount of zero.
  // A negative value is left out as well.
  if (t.discount && *t.discount > 0.001) {
    // A label of blanks only is trimmed to nothing and falls back to the plain "Indirim", so no
    // empty brackets print.
    std::string_view what = t.discount_label ? trim_ws(*t.discount_label) : std::string_view();
    std::string label = what.empty() ? std::string("Indirim") : fmt::format("Indirim ({})", what);
    doc_row(doc, label, fmt::format("-{} {}", money_text(*t.discount), currency_of(t)), false, false);
  }
  doc_row(doc, "TOPLAM", amount_with_currency(t.total, t), true, true);
  if (t.vat_lines.empty()) return;
  doc_rule_single(doc);
  doc_text_line(doc, "KDV (fiyatlara dahil)");
  double vat_sum = 0;
  for (const VatLine& line : t.vat_lines) {
    doc_row(doc, fmt::format("%{:.0f} Matrah {}", line.rate, money_text(line.base)),
            fmt::format("KDV {} {}", money_text(line.vat), currency_of(t)), false, false);
    vat_sum += line.vat;
  }
  // Taking the sum through whole kurus removes the residue of adding doubles, such as 0.1 + 0.2
  // giving 0.30000000000000004.
  doc_row(doc, "TOPLAM KDV", amount_with_currency(kurus_to_lira(lira_to_kurus(vat_sum)), t), false, true);
}

void general_heading(EscPosDoc& doc, const Payload& p) {
  const PayloadMeta& m = p.meta;
  // An order ticket with neither customer name nor payment method is headed by its table; either
  // field turns it into the queue-number form. The test is for presence and not content, so an
  // empty name also selects the second form, where the name line is then skipped.
  if (p.kind == kind::kOrderTicket && !m.customer_name && !m.payment_method) {
    doc_centered_bold(doc, "YENI SIPARIS");
    doc_blank_line(doc);
    doc_prefixed(doc, "Masa    : ", table_text(m), true);
    doc_prefixed(doc, "Sip. No : #", or_dash(order_no_text(p)), true);
    datetime_line(doc, m);
  } else if (p.kind == kind::kOrderTicket) {
    doc_centered_bold(doc, "SIPARIS FISI");
    doc_blank_line(doc);
    doc_centered(doc, "SIRA NO");
    doc_title(doc, or_dash(order_no_text(p)), 3);
    doc_blank_line(doc);
    if (filled(m.customer_name)) doc_prefixed(doc, "Musteri : ", upper_tr(*m.customer_name), true);
    doc_prefixed(doc, "Odeme   : ", payment_text(m).value_or("-"), true);
    datetime_line(doc, m);
  } else if (p.kind == kind::kBill || p.kind == kind::kBillPreview) {
    doc_centered_bold(doc, p.kind == kind::kBill ? "ADISYON / HESAP FISI" : "HESAP FISI (ONIZLEME)");
    doc_blank_line(doc);
    doc_prefixed(doc, "Masa    : ", table_text(m), true);
    datetime_line(doc, m);
    doc_prefixed(doc, "Siparis : ", std::to_string(m.order_count.value_or(0)), false);
  } else if (p.kind == kind::kCounterSlip) {
    doc_centered_bold(doc, "TEZGAH FISI");
    doc_blank_line(doc);
    doc_prefixed(doc, "Fis No  : #", or_dash(order_no_text(p)), true);
    datetime_line(doc, m);
    doc_centered(doc, "Garson terminalinden girildi");
  } else if (p.kind == kind::kTest) {
    doc_centered_bold(doc, "TEST FISI");
    doc_centered(doc, m.datetime.value_or(""));
  }
}

// Serves tickets, bills, counter slips, the test print and any kind not named in render_payload.
// An unknown kind gets no heading but still prints its items, note and totals.
void general_layout(EscPosDoc& doc, const Payload& p) {
  header(doc, p, true);
  doc_rule_double(doc);
  general_heading(doc, p);
  doc_rule_single(doc);
  item_list(doc, p);
  note_block(doc, p);
  totals_block(doc, p);
  doc_rule_double(doc);
  doc_blank_line(doc);
  if (p.kind == kind::kBillPreview) {
    doc_centered_bold(doc, "*** MALI DEGERI YOKTUR ***");
    doc_centered(doc, "Bu bir hesap fisidir, mali belge degildir.");
    doc_blank_line(doc);
  }
  doc_centered(doc, "Tesekkurler!");
  footer(doc);
}

// Made to be read from a distance by the guest: the queue number has the largest title size used
// here, and items show quantity and name without prices, modifiers or notes. The payload's own
// note is not printed.
void customer_slip_layout(EscPosDoc& doc, const Payload& p) {
  const PayloadMeta& m = p.meta;
  header(doc, p, false);
  doc_rule_double(doc);
  doc_blank_line(doc);
  doc_centered(doc, "SIRA NUMARANIZ");
  doc_blank_line(doc);
  doc_title(doc, or_dash(order_no_text(p)), 4);
  doc_blank_line(doc);
  if (filled(m.customer_name)) doc_centered_bold(doc, upper_tr(*m.customer_name));
  doc_blank_line(doc);
  doc_rule_single(doc);
  for (const PayloadItem& item : p.items) doc_centered(doc, fmt::format("{}x {}", item.qty, item.name));
  doc_rule_single(doc);
  if (p.totals) doc_row(doc, "TOPLAM", amount_with_currency(p.totals->total, *p.totals), true, true);
  if (auto text = payment_text(m)) doc_centered(doc, fmt::format("Odeme: {}", *text));
  doc_blank_line(doc);
  doc_centered(doc, "Numaraniz cagrildiginda alabilirsiniz.");
  doc_centered(doc, "Afiyet olsun!");
  if (filled(m.datetime)) doc_centered(doc, *m.datetime);
  doc_blank_line(doc);
  rule_and_footer(doc);
}

void report_closing(EscPosDoc& doc, const Payload& p) {
  if (filled(p.note)) {
    doc_rule_double(doc);
    doc_text_block(doc, *p.note);
  }
  rule_and_footer(doc);
}

// This kind reuses two totals fields with another meaning: `subtotal` is printed as cash and
// `service_charge` as card. Whoever fills the payload must follow that, since totals_block prints
// the same fields as subtotal and service.
void end_of_day_layout(EscPosDoc& doc, const Payload& p) {
  const PayloadMeta& m = p.meta;
  header(doc, p, false);
  doc_rule_double(doc);
  doc_blank_line(doc);
  doc_centered_bold(doc, "GUN SONU RAPORU");
  doc_rule_single(doc);
  if (filled(m.datetime)) doc_row(doc, "Tarih", *m.datetime, false, false);
  if (m.order_count) doc_row(doc, "Siparis", fmt::format("{} adet", *m.order_count), false, false);
  if (!p.items.empty()) {
    doc_rule_double(doc);
    doc_centered_bold(doc, "URUN SATISLARI (indirim oncesi)");
    doc_rule_single(doc);
    for (const PayloadItem& item : p.items) {
      doc_row(doc, item.name, fmt::format("{}x  {}", item.qty, money_text(line_total(item))), false, false);
    }
  }
  doc_rule_double(doc);
  if (p.totals) {
    const PayloadTotals& t = *p.totals;
    if (t.subtotal) doc_row(doc, "Nakit", amount_with_currency(*t.subtotal, t), false, false);
    if (t.service_charge) doc_row(doc, "Kart", amount_with_currency(*t.service_charge, t), false, false);
    // Cash and card print even at zero when present, but these takings appear only above the
    // threshold, so a business that does not use them gets no empty rows.
    auto takings = [&](std::string_view label, const std::optional<double>& amount) {
      if (amount && *amount > 0.001) doc_row(doc, label, amount_with_currency(*amount, t), false, false);
    };
    takings("Yemek Karti", t.meal_card);
    takings("Cari", t.account);
    takings("Online (QR)", t.online);
    doc_rule_single(doc);
    doc_row(doc, "TOPLAM", amount_with_currency(t.total, t), true, true);
  }
  report_closing(doc, p);
}

// Only the time, the order count and the note are printed. Items and totals in the payload are
// ignored, so all figures of this report have to arrive in the note text.
void shift_x_layout(EscPosDoc& doc, const Payload& p) {
  const PayloadMeta& m = p.meta;
  header(doc, p, false);
  doc_rule_double(doc);
  doc_blank_line(doc);
  doc_centered_bold(doc, "VARDIYA X RAPORU");
  doc_centered(doc, "(ara mutabakat - vardiya kapanmaz)");
  doc_rule_single(doc);
  if (filled(m.datetime)) doc_row(doc, "Rapor", *m.datetime, false, false);
  if (m.order_count) doc_row(doc, "Siparis", fmt::format("{} adet", *m.order_count), false, false);
  doc_rule_single(doc);
  report_closing(doc, p);
}

void refund_slip_layout(EscPosDoc& doc, const Payload& p) {
  const PayloadMeta& m = p.meta;
  header(doc, p, true);
  doc_rule_double(doc);
  doc_blank_line(doc);
  doc_centered_bold(doc, "IADE FISI");
  doc_centered(doc, "(bilgi amacli \u2014 mali belge degildir)");
  doc_blank_line(doc);
  doc_prefixed(doc, "Siparis : ", order_no_text(p), true);
  if (filled(m.datetime)) doc_prefixed(doc, "Tarih   : ", *m.datetime, false);
  // Uses the bare payment word and not payment_text, so the payment status of the order never
  // shows on a refund.
  if (auto word = payment_word(m)) doc_prefixed(doc, "Yontem  : ", *word, false);
  doc_rule_single(doc);
  for (const PayloadItem& item : p.items) doc_item_row(doc, item.qty, item.name, money_text(line_total(item)));
  // A full refund has no items, and without this check two rules would print in a row.
  if (!p.items.empty()) doc_rule_single(doc);
  if (p.totals) {
    doc_row(doc, "IADE TUTARI", fmt::format("-{} {}", money_text(p.totals->total), currency_of(*p.totals)), true, true);
  }
  if (filled(p.note)) {
    doc_blank_line(doc);
    doc_text_line(doc, *p.note);
  }
  doc_blank_line(doc);
  rule_and_footer(doc);
}

}  // namespace

// The single entry to the layouts. Both output forms below go through it, so the text mirror and
// the printed bytes come from the same lines; a new kind needs its branch only here.
EscPosDoc render_payload(const Payload& payload, std::uint32_t width) {
  EscPosDoc doc = doc_new(width);
  if (payload.kind == kind::kCustomerSlip) {
    customer_slip_layout(doc, payload);
  } else if (payload.kind == kind::kEndOfDay) {
    end_of_day_layout(doc, payload);
  } else if (payload.kind == kind::kShiftX) {
    shift_x_layout(doc, payload);
  } else if (payload.kind == kind::kRefundSlip) {
    refund_slip_layout(doc, payload);
  } else {
    general_layout(doc, payload);
  }
  return doc;
}

std::vector<std::uint8_t> render_escpos(const Payload& payload, std::uint32_t width) {
  return doc_finish_bytes(render_payload(payload, width));
}

std::string render_text(const Payload& payload, std::uint32_t width) {
  return doc_finish_text(render_payload(payload, width));
}

}  // namespace morvika::printer
