// The parts every ticket and bill is made of: the receipt header, the print line of a stored order line
// (allergens named in Turkish), the banner on a ticket's note, the business code and name on the lines of a
// device shared by several businesses, the printed time, and the conversions of stored lines back into
// order-line inputs for the commands that re-create or re-send orders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/order_lines.hpp"
#include "printer/payload.hpp"

namespace morvika::printer {

// The restaurant name and address printed at the head (`meta` restaurant_name, restaurant_address), each
// none when missing, empty or unreadable.
PayloadHeader receipt_header_read(db::Db& db);

// The printed name of an allergen code (Gluten, Sut, ...); a code outside the table is printed as stored.
std::string allergen_name(std::string_view code);

// The print line of a stored order line, whatever its status; its business details are left to business_map.
PayloadItem order_item_payload_line(const pos::OrderItem& item);

// The note "*** {banner} ***", followed on a new line by the note there was, when it was not blank.
Payload ticket_note_banner(Payload payload, std::string_view banner);

// With two or more active businesses, each line whose business is listed gets its short code and name;
// otherwise (or when the businesses cannot be read) the lines stay as they are.
std::vector<PayloadItem> business_map(db::Db& db, std::vector<PayloadItem> lines);

// Now on the tenant's wall clock, "%d.%m.%Y %H:%M": a bill's time agrees with the page's clock.
std::string print_timestamp_now();

// The live lines of an order as order-line inputs, without allergy note and course (moved lines, staff
// meals, complimentary orders).
std::vector<pos::NewOrderItemInput> order_items_to_inputs(const std::vector<pos::OrderItem>& items);
// Every line, allergy note and course included (a counter order that becomes a table check).
std::vector<pos::NewOrderItemInput> order_items_to_inputs_all(const std::vector<pos::OrderItem>& items);

struct LineTicketFlags {
  bool no_solo_ticket = false;
  bool is_void = false;
  friend bool operator==(const LineTicketFlags&, const LineTicketFlags&) = default;
};
// Per line, in order: whether it prints no kitchen ticket on its own, and whether it is void.
std::vector<LineTicketFlags> order_items_void_flags(const std::vector<pos::OrderItem>& items);

}  // namespace morvika::printer
