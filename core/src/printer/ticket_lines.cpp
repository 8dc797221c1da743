/*
 * Turns stored order lines into what a ticket or bill prints, and back into inputs for new orders.
 * For printing, order_item_payload_line decodes the allergen list and copies the stored name and
 * prices; business_map can then fill in code and name through the business id that the line
 * carried over. The conversions back to inputs share input_of and differ in which lines they keep
 * and in whether allergy note and course come along. No state is kept between calls.
 */
#include "printer/ticket_lines.hpp"

#include <array>

#include "pos/business/business.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

// The count is part of the type, so a fifteenth row does not compile until the 14 is raised. The
// codes are matched exactly, case included.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kAllergenNames = {{
    {"gluten", "Gluten"},
    {"crustaceans", "Kabuklu deniz"},
    {"eggs", "Yumurta"},
    {"fish", "Balik"},
    {"peanuts", "Yer fistigi"},
    {"soybeans", "Soya"},
    {"milk", "Sut"},
    {"nuts", "Sert kabuklu"},
    {"celery", "Kereviz"},
    {"mustard", "Hardal"},
    {"sesame", "Susam"},
    {"sulphites", "Sulfit"},
    {"lupin", "Aci bakla"},
    {"molluscs", "Yumusakca"},
}};

// The codes of a stored allergen list; a text that is not a JSON array of texts gives none.
std::vector<std::string> allergen_codes(const std::optional<std::string>& stored) {
  if (!stored) return {};
  auto parsed = parse_json(*stored);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> codes;
  for (const auto& code : *parsed) {
    // One element that is not text discards the whole list, codes already collected included:
    // ["milk", 3] gives none, not just milk.
    if (!code.is_string()) return {};
    codes.push_back(code.get<std::string>());
  }
  return codes;
}

// Copies what both conversions share. Status, allergy note and course are not carried over;
// order_items_to_inputs_all adds the last two itself.
pos::NewOrderItemInput input_of(const pos::OrderItem& item) {
  pos::NewOrderItemInput in;
  in.menu_item_id = item.menu_item_id;
  in.name = item.name_snapshot;
  in.qty = item.qty;
  in.unit_price = item.unit_price;
  in.modifiers = item.modifiers;
  in.line_note = item.line_note;
  in.station = item.station;
  in.pay_method = item.pay_method;
  in.service_type = item.service_type;
  in.business_id = item.business_id;
  return in;
}

}  // namespace

PayloadHeader receipt_header_read(db::Db& db) {
  auto nonempty = [&](std::string_view key) {
    auto v = pos::meta_get(db, key);
    return v && !v->empty() ? v : std::nullopt;
  };
  return {nonempty("restaurant_name"), nonempty("restaurant_address")};
}

std::string allergen_name(std::string_view code) {
  for (const auto& [stored, printed] : kAllergenNames) {
    if (stored == code) return std::string(printed);
  }
  return std::string(code);
}

PayloadItem order_item_payload_line(const pos::OrderItem& item) {
  PayloadItem line;
  line.business_id = item.business_id;
  line.qty = item.qty;
  line.name = item.name_snapshot;
  line.unit_price = item.unit_price;
  line.line_total = item.line_total;
  // Stored order and repeated codes are kept; an unreadable list simply leaves the line without
  // allergens.
  for (const auto& code : allergen_codes(item.allergens)) line.allergens.push_back(allergen_name(code));
  line.allergy_note = item.allergy_note;
  for (const auto& m : item.modifiers) line.modifiers.push_back({m.name, m.price_delta, m.qty});
  line.note = item.line_note;
  line.service_type = item.service_type;
  return line;
}

Payload ticket_note_banner(Payload payload, std::string_view banner) {
  std::string marked = fmt::format("*** {} ***", banner);
  // Banner "EK" over the note "acele" gives "*** EK ***", a line break, then "acele"; a blank note
  // adds no empty line.
  if (payload.note && !is_blank(*payload.note)) marked += "\n" + *payload.note;
  payload.note = std::move(marked);
  return payload;
}

std::vector<PayloadItem> business_map(db::Db& db, std::vector<PayloadItem> lines) {
  if (pos::business_active_count(db) < 2) return lines;
  auto businesses = pos::business_list(db);
  if (!businesses) return lines;
  for (auto& line : lines) {
    // A line without a business id, or with an id that is not listed, keeps the code and name it
    // came with.
    if (!line.business_id) continue;
    // Should two rows share an id, the later one counts.
    for (auto it = businesses->rbegin(); it != businesses->rend(); ++it) {
      if (it->id != *line.business_id) continue;
      line.business_code = it->short_code;
      line.business_name = it->name;
      break;
    }
  }
  return lines;
}

std::string print_timestamp_now() {
  return pos::tenant_datetime_text(now());
}

std::vector<pos::NewOrderItemInput> order_items_to_inputs(const std::vector<pos::OrderItem>& items) {
  std::vector<pos::NewOrderItemInput> out;
  for (const auto& item : items) {
    // Dropping void lines shifts positions: of three lines with the middle one void, the third
    // becomes the second input.
    if (item.status != "void") out.push_back(input_of(item));
  }
  return out;
}

std::vector<pos::NewOrderItemInput> order_items_to_inputs_all(const std::vector<pos::OrderItem>& items) {
  std::vector<pos::NewOrderItemInput> out;
  for (const auto& item : items) {
    auto in = input_of(item);
    in.allergy_note = item.allergy_note;
    in.course = item.course;
    out.push_back(std::move(in));
  }
  return out;
}

// One entry per stored line, void ones included, so index i here belongs to index i of
// order_items_to_inputs_all. It does not line up with order_items_to_inputs, which leaves void
// lines out.
std::vector<LineTicketFlags> order_items_void_flags(const std::vector<pos::OrderItem>& items) {
  std::vector<LineTicketFlags> out;
  for (const auto& item : items) out.push_back({item.no_solo_ticket, item.status == "void"});
  return out;
}

}  // namespace morvika::printer
