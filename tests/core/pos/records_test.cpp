/*
 * Checks the JSON form of the records that carry arguments in and answers out. Argument cases run
 * from JSON text through the parser and read_record and back out through write_record, so one
 * comparison covers defaults, type rules, key order and number format; a refused input ends in its
 * error text instead. Answer records are filled in by hand and go through the writer alone. The
 * cases share no state and need no database. Since the written text is compared, a field that is
 * added, renamed or moved shows up here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "config/config.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"

namespace morvika::pos {
namespace {

// Reads a record from argument JSON (sorted keys, the last of a repeated key) and writes it back, or gives
// the reader's error text.
template <class R>
std::string read_then_write(std::string_view json) {
  // The two prefixes keep malformed JSON apart from well-formed JSON that does not fit the record,
  // so a case cannot pass for the wrong reason.
  auto parsed = parse_json(json);
  if (!parsed) return "parse: " + parsed.error().chain();
  auto r = read_record<R>(*parsed);
  if (!r) return "error: " + r.error().chain();
  return to_text(write_record(*r));
}

// Holds a plain function pointer, so that one table can mix many record types: each row names its
// own instance of read_then_write.
struct Case {
  std::string (*run)(std::string_view);
  const char* json;
  const char* expected;
};

// An order line with nothing but its name given, keys in declared order. Two cases share it, the
// object {"name":"Çay"} and the array [null,"Çay"], which shows that both forms end in the same
// record.
constexpr const char* kChayDeclared =
    R"({"menu_item_id":null,"name":"Çay","qty":1,"unit_price":0.0,"modifiers":[],"line_note":null,)"
    R"("station":"kitchen","pay_method":null,"allergy_note":null,"course":null,"service_type":"dinein",)"
    R"("business_id":null})";

// Leaving a key out and sending null are different things: a missing `qty` becomes 1, but a null
// one is refused because the field is not optional. Whole numbers are accepted for decimals and
// written back with a fraction, 10 as 10.0, while 1.5 is refused for an integer. Unknown keys are
// skipped and case counts, so "Name" does not touch `name`. An error inside a nested record
// carries no path: a modifier without a name gives the same text as an order line without one.
TEST(ArgumentRecords, ReadingRulesAndTheirErrorTexts) {
  // In the array form a missing value is tolerated where the field has a default. For [] the first
  // field passes that way and `name`, at index 1, does not, hence "invalid length 1". Thirteen
  // values for twelve fields are refused rather than cut off. Integer ranges are checked while
  // reading: a port of 70000 is above the 65535 that sixteen bits hold. The USB ids of a printer
  // are texts, so the number 1208 is refused for `vid`.
  const Case cases[] = {
      // An order line: defaults, the integer and decimal rules, null only where optional.
      {read_then_write<NewOrderItemInput>, R"({"name":"Çay"})", kChayDeclared},
      {read_then_write<NewOrderItemInput>, R"({"qty":2})", "error: missing field `name`"},
      {read_then_write<NewOrderItemInput>, R"({"name":"a","qty":1.5})",
       "error: invalid type: floating point `1.5`, expected i64"},
      {read_then_write<NewOrderItemInput>, R"({"name":"a","qty":null})", "error: invalid type: null, expected i64"},
      {read_then_write<NewOrderItemInput>, R"({"name":"a","qty":3,"unit_price":10,"menu_item_id":7})",
       R"({"menu_item_id":7,"name":"a","qty":3,"unit_price":10.0,"modifiers":[],"line_note":null,)"
       R"("station":"kitchen","pay_method":null,"allergy_note":null,"course":null,"service_type":"dinein",)"
       R"("business_id":null})"},
      // The fraction on `qty` comes after `name` in byte order, so `name` fails first.
      {read_then_write<NewOrderItemInput>, R"({"qty":1.5,"name":5})",
       "error: invalid type: integer `5`, expected a string"},
      {read_then_write<NewOrderItemInput>, R"({"name":"first","name":"Su","Name":1,"extra":{"x":[null]}})",
       R"({"menu_item_id":null,"name":"Su","qty":1,"unit_price":0.0,"modifiers":[],"line_note":null,)"
       R"("station":"kitchen","pay_method":null,"allergy_note":null,"course":null,"service_type":"dinein",)"
       R"("business_id":null})"},
      {read_then_write<NewOrderItemInput>, R"({"name":"a","modifiers":[{"price_delta":2}]})",
       "error: missing field `name`"},
      {read_then_write<NewOrderItemInput>, R"({"name":"a","modifiers":{}})",
       "error: invalid type: map, expected a sequence"},
      // The array form: values in declared order, trailing defaults may be left out.
      {read_then_write<NewOrderItemInput>, R"([null,"Çay"])", kChayDeclared},
      {read_then_write<NewOrderItemInput>, R"([])",
       "error: invalid length 1, expected struct NewOrderItemInput with 12 elements"},
      {read_then_write<NewOrderItemInput>,
       R"([null,"Çay",1,0,[],null,"kitchen",null,null,null,"dinein",null,"one too many"])",
       "error: invalid length 13, expected fewer elements in array"},
      {read_then_write<NewOrderItemInput>, R"("Çay")",
       "error: invalid type: string \"Çay\", expected struct NewOrderItemInput"},
      // Table orders and coupons.
      {read_then_write<SendOrderInput>, R"({"session_id":4,"items":[{"name":"Çay"}],"coupon":null})",
       R"({"session_id":4,"items":[)"
       R"({"menu_item_id":null,"name":"Çay","qty":1,"unit_price":0.0,"modifiers":[],"line_note":null,)"
       R"("station":"kitchen","pay_method":null,"allergy_note":null,"course":null,"service_type":"dinein",)"
       R"("business_id":null}],"customer_note":null,"coupon":null,"approver_pin":null})"},
      {read_then_write<SendOrderInput>,
       R"({"session_id":4,"items":[],"coupon":{"campaign_id":1,"campaign_name":"Kampanya"}})",
       "error: missing field `discount_cents`"},
      {read_then_write<SendOrderInput>, R"({"session_id":4,"items":[],"coupon":"KOD"})",
       "error: invalid type: string \"KOD\", expected struct AppliedCoupon"},
      {read_then_write<SendOrderInput>, R"({"items":[]})", "error: missing field `session_id`"},
      // Counter sales: the customer name defaults to empty on create and stays absent on edit.
      {read_then_write<CreateOrderInput>, R"({"payment_method":"nakit","items":[],"delivery":{},"discount_value":12})",
       R"({"customer_name":"","payment_method":"nakit","cash_amount":null,"card_amount":null,)"
       R"("meal_card_amount":null,"meal_card_provider":null,"account_id":null,"items":[],"discount_type":null,)"
       R"("discount_value":12.0,"coupon":null,)"
       R"("delivery":{"name":null,"phone":null,"address":null,"note":null},"client_request_id":null,)"
       R"("approver_pin":null})"},
      {read_then_write<EditOrderInput>, R"({"payment_method":"kart","items":[]})",
       R"({"customer_name":null,"payment_method":"kart","cash_amount":null,"card_amount":null,)"
       R"("meal_card_amount":null,"meal_card_provider":null,"items":[],"discount_type":null,)"
       R"("discount_value":null,"approver_pin":null})"},
      {read_then_write<CreatePersonnelInput>, R"({"beneficiary_staff_id":3})", "error: missing field `items`"},
      // Split payment: a fractional quantity of a line is accepted.
      {read_then_write<SplitPart>, R"({"method":"nakit","amount":50,"items":[{"item_local_id":9,"qty":0.5}]})",
       R"({"method":"nakit","amount":50.0,"meal_card_provider":null,)"
       R"("items":[{"item_local_id":9,"qty":0.5}],"account_id":null})"},
      {read_then_write<RefundInput>, R"({"order_local_id":5,"method":"nakit","lines":[{"name":"Çay"}]})",
       R"({"order_local_id":5,"method":"nakit","provider":null,"reason":null,"full":false,)"
       R"("lines":[{"name":"Çay","qty":1,"amount":0.0,"menu_item_id":null,"item_local_id":null}],"stock_disposition":null,)"
       R"("approver_pin":null})"},
      {read_then_write<ExpenseInput>, R"({"supplier":"Toptancı","category":"tedarik","payment_method":"nakit"})",
       "error: missing field `amount_cents`"},
      {read_then_write<ExpenseInput>,
       R"({"supplier":"Toptancı","category":"tedarik","payment_method":"nakit","amount_cents":1250})",
       R"({"business_id":null,"supplier":"Toptancı","invoice_no":null,"category":"tedarik","amount_cents":1250,)"
       R"("vat_cents":0,"payment_method":"nakit","from_drawer":false,"paid_to":null,"note":null,"idem_uid":null})"},
      // Records without a required field accept an empty object; null is still refused where not optional.
      {read_then_write<CategoryInput>, R"({})", R"({"name":"","station":null,"sort_order":0,"is_active":true})"},
      {read_then_write<CategoryInput>, R"({"is_active":null})", "error: invalid type: null, expected a boolean"},
      {read_then_write<MenuItemInput>, R"({"name":"Ayran","price":12})",
       R"({"category_id":null,"name":"Ayran","price":12.0,"is_available":true,"sort_order":0,)"
       R"("is_box_menu":false,"no_solo_ticket":false,"business_id":null,"cost_cents":0})"},
      {read_then_write<StockItemInput>, R"({})",
       R"({"sku":null,"name":"","unit":"adet","qty_on_hand":0.0,"low_threshold":null,"unit_cost_cents":0})"},
      {read_then_write<CountLine>, R"({"stock_item_id":2,"counted_qty":4})",
       R"({"stock_item_id":2,"counted_qty":4.0,"reason":"count_adjustment"})"},
      {read_then_write<RecipeLine>, R"({"stock_item_id":2})", "error: missing field `qty_per_unit`"},
      {read_then_write<ArAccountInput>, R"({"phone":"0555"})", R"({"name":"","phone":"0555","note":null})"},
      {read_then_write<DeliveryInfo>, R"(null)", "error: invalid type: null, expected struct DeliveryInfo"},
      // Report arguments are camelCase; the snake_case key is simply unknown.
      {read_then_write<FilteredReportArgs>, R"({"from_day":"2025-03-01"})", "error: missing field `fromDay`"},
      {read_then_write<FilteredReportArgs>, R"({"fromDay":"2025-03-01","businessId":2,"includeBoxDrinks":true})",
       R"({"fromDay":"2025-03-01","toDay":null,"businessId":2,"categoryId":null,"payMethod":null,)"
       R"("groupBy":null,"includeBoxDrinks":true})"},
      // The agent configuration as an argument.
      {read_then_write<config::PrinterConfig>, R"({"type":"usb"})",
       R"({"type":"usb","address":null,"port":9100,"vid":null,"pid":null})"},
      {read_then_write<config::PrinterConfig>, R"({"type":"network","port":70000})",
       "error: invalid value: integer `70000`, expected u16"},
      {read_then_write<config::PrinterConfig>, R"({"type":"usb","vid":1208})",
       "error: invalid type: integer `1208`, expected a string"},
      {read_then_write<config::Config>, R"({"api_base":"a","api_base":"b","printer":{"type":"dry_run"}})",
       R"({"api_base":"b","tenant_id":null,"target":"kitchen",)"
       R"("printer":{"type":"dry_run","address":null,"port":9100,"vid":null,"pid":null},"printers":[],)"
       R"("poll_interval_ms":2000,"heartbeat_interval_ms":30000,"charset":"PC857","width":48,"dry_run":false,)"
       R"("paused":false})"},
  };
  // The input is printed on failure because the rows have no names and many expected texts look
  // alike.
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.expected) << c.json;
}

// Uses a second way of writing the same record: write_record keeps the declared order and starts
// this line with "menu_item_id", whereas the outbox form starts with "allergy_note". Code that
// compares or stores these texts must not swap one writer for the other.
TEST(ArgumentRecords, OrderLinesWrittenBackForTheOutboxHoldSortedKeys) {
  auto line = read_record<NewOrderItemInput>(parse_json(R"({"name":"Çay"})").value()).value();
  // This line has a modifier, because the sorting has to reach into nested records too. The
  // modifier gives a name and a price; its quantity falls back to 1 and its ids to null.
  auto priced =
      read_record<NewOrderItemInput>(
          parse_json(R"({"name":"Tost","unit_price":45,"modifiers":[{"name":"Kaşarlı","price_delta":5}]})").value())
          .value();
  // The unit price stays 45.0 with the modifier's 5.0 kept beside it, so the outbox text holds the
  // price before modifiers and a reader has to add them itself.
  EXPECT_EQ(to_text(write_order_lines_sorted({line, priced})),
            R"([{"allergy_note":null,"business_id":null,"course":null,"line_note":null,"menu_item_id":null,)"
            R"("modifiers":[],"name":"Çay","pay_method":null,"qty":1,"service_type":"dinein","station":"kitchen",)"
            R"("unit_price":0.0},)"
            R"({"allergy_note":null,"business_id":null,"course":null,"line_note":null,"menu_item_id":null,)"
            R"("modifiers":[{"id":null,"menu_item_id":null,"name":"Kaşarlı","price_delta":5.0,"qty":1}],)"
            R"("name":"Tost","pay_method":null,"qty":1,"service_type":"dinein","station":"kitchen",)"
            R"("unit_price":45.0}])");
}

// Optional fields left unset are written as null instead of being dropped, so whoever reads an
// answer finds the same keys for a bare counter order as for a full one.
TEST(AnswerRecords, OrderWithoutDeliveryOrMenuItemWritesEveryKey) {
  Order o;
  o.local_id = 12;
  o.local_order_no = 7;
  o.local_order_ref = "POS-0007";
  o.status = "sent";
  o.subtotal = 24;
  // The order's amounts agree with the discount below: 24 - 2.5 = 21.5.
  o.total = 21.5;
  o.currency = "TRY";
  o.created_at = "2025-03-07T11:05:00+00:00";
  o.discount_value = 12;
  // Differs from discount_value on purpose of the case: the entered 12 and the applied 2.5 are
  // separate keys, and a mix-up between them would show.
  o.discount_applied = 2.5;
  o.source = "pos";
  o.refunded_total = 0;
  OrderItem item;
  item.local_id = 30;
  item.name_snapshot = "Çay";
  item.qty = 2;
  item.unit_price = 12;
  // The values follow the declared order of name, price, id, menu item and quantity. The menu item
  // is absent and has to come out as null inside the nested object as well.
  item.modifiers = {SelectedModifier{"Limonlu", 0.5, 4, std::nullopt, 1}};
  // Equals 2 × (12 + 0.5) and is set by hand. The writer copies amounts and reconciles nothing, so
  // this 25 may stand beside the order's subtotal of 24.
  item.line_total = 25;
  item.station = "kitchen";
  item.status = "sent";
  item.course = 1;
  item.service_type = "dinein";
  item.business_id = 1;
  o.items = {item};
  // Quantities and ids come out as integers and prices with a fraction, 2 against 12.0. The fields
  // not set above, such as no_solo_ticket and cost_cents, show their defaults of false and 0.
  EXPECT_EQ(to_text(write_record(o)),
            R"({"local_id":12,"server_id":null,"local_order_no":7,"local_order_ref":"POS-0007","status":"sent",)"
            R"("subtotal":24.0,"total":21.5,"currency":"TRY","customer_note":null,)"
            R"("created_at":"2025-03-07T11:05:00+00:00","printed_at":null,"customer_name":null,)"
            R"("payment_method":null,"payment_status":null,"queue_status":null,"queue_no":null,"day":null,)"
            R"("cash_amount":null,"card_amount":null,"meal_card_amount":null,"meal_card_provider":null,)"
            R"("discount_type":null,"discount_value":12.0,"discount_applied":2.5,"source":"pos","delivery":null,)"
            R"("campaign_id":null,"campaign_name":null,"refunded_total":0.0,"items":[)"
            R"({"local_id":30,"menu_item_id":null,"no_solo_ticket":false,"name_snapshot":"Çay","qty":2,)"
            R"("unit_price":12.0,"modifiers":[{"name":"Limonlu","price_delta":0.5,"id":4,"menu_item_id":null,)"
            R"("qty":1}],"line_total":25.0,"line_note":null,"station":"kitchen","status":"sent","pay_method":null,)"
            R"("allergens":null,"allergy_note":null,"course":1,"service_type":"dinein","business_id":1,)"
            R"("cost_cents":0}]})");
  // With a delivery present, the key holds an object that again spells out its absent texts as
  // null. An absent delivery was a single null in the text above.
  o.delivery = DeliveryInfo{"Ayşe", "0555", std::nullopt, std::nullopt};
  // Looks for the delivery fragment alone, as the keys around it were compared in full just
  // before.
  EXPECT_NE(to_text(write_record(o)).find(R"("delivery":{"name":"Ayşe","phone":"0555","address":null,"note":null})"),
            std::string::npos);
}

// Goes through the remaining answer records for what differs between them: numbers JSON cannot
// hold, keys in camelCase, JSON kept inside a string, and empty lists against empty optionals.
TEST(AnswerRecords, NullsDecimalsAndKeyForms) {
  // Positional values fill the first five fields; the permissions and limits after them stay unset
  // and are written as null, which keeps "not set" distinct from false or 0.
  StaffMember s{3, "Elif", "kasiyer", true, "2025-01-02T08:00:00+00:00"};
  EXPECT_EQ(to_text(write_record(s)),
            R"({"id":3,"name":"Elif","role":"kasiyer","is_active":true,"created_at":"2025-01-02T08:00:00+00:00",)"
            R"("can_void":null,"can_reports":null,"can_close_day":null,"cloud_user_id":null,)"
            R"("comp_limit_cents":null,"discount_max_pct":null})");

  StockItem st;
  st.local_id = 1;
  st.name = "Süt";
  st.unit = "lt";
  // JSON has no form for infinity, so the writer puts null even though this field is not optional.
  // Otherwise the whole answer would be unreadable to a JSON parser.
  st.qty_on_hand = std::numeric_limits<double>::infinity();
  st.rev = 2;
  st.source = "pos";
  st.updated_at = "2025-01-02T08:00:00+00:00";
  EXPECT_EQ(to_text(write_record(st)),
            R"({"local_id":1,"uid":null,"server_id":null,"sku":null,"name":"Süt","unit":"lt","qty_on_hand":null,)"
            R"("low_threshold":null,"unit_cost_cents":0,"rev":2,"source":"pos",)"
            R"("updated_at":"2025-01-02T08:00:00+00:00"})");

  MenuItemView m;
  m.id = 8;
  m.name = "Ayran";
  m.price = 12;
  m.business_id = 1;
  // Two levels of nesting in one value: the group's list comes last and is written under
  // "options". The price of 3 is given as an integer but belongs to a decimal field, so it appears
  // as 3.0.
  m.modifier_groups = {MenuModifierGroup{2, "Boy", "single", true, 1, 1, {MenuModifier{5, "Büyük", 3, false, 1}}}};
  EXPECT_EQ(to_text(write_record(m)),
            R"({"id":8,"category_id":null,"name":"Ayran","price":12.0,"is_available":true,"sort_order":0,)"
            R"("modifier_groups":[{"id":2,"name":"Boy","type":"single","is_required":true,"min_select":1,)"
            R"("max_select":1,"options":[{"id":5,"name":"Büyük","price_delta":3.0,"is_default":false,"max_qty":1}]}],)"
            R"("is_box_menu":false,"no_solo_ticket":false,"business_id":1,"cost_cents":0,"image_url":null,)"
            R"("image_rev":0,"image_local":null})");

  // Positional values again, so their order must follow the declaration; several neighbours are
  // texts and would change places without a compile error.
  PaymentIntent pi{4,
                   "u-1",
                   "session",
                   9,
                   std::nullopt,
                   "kart",
                   "pending",
                   15000,
                   {PaymentIntentLeg{1, "Ana", "A", "#112233", 15000, "pending", std::nullopt, std::nullopt}},
                   "2025-03-07T11:05:00+00:00",
                   "2025-03-07T11:05:00+00:00"};
  // This record and its legs use camelCase keys, unlike the other answers here. Amounts are whole
  // cents, so 15000 stands for 150.00 and carries no fraction. The intent belongs to a session,
  // which leaves orderLocalId null.
  EXPECT_EQ(to_text(write_record(pi)),
            R"({"id":4,"uid":"u-1","scope":"session","sessionLocalId":9,"orderLocalId":null,"method":"kart",)"
            R"("status":"pending","totalCents":15000,"legs":[{"businessId":1,"businessName":"Ana","shortCode":"A",)"
            R"("color":"#112233","amountCents":15000,"status":"pending","confirmedAt":null,)"
            R"("confirmedByStaffId":null}],"createdAt":"2025-03-07T11:05:00+00:00",)"
            R"("updatedAt":"2025-03-07T11:05:00+00:00"})");

  DaySession d{1, 14, "2025-03-07T06:00:00+00:00", std::nullopt, 19.99};
  // A negative amount below one, to be written with its leading zero and sign. It is assigned by
  // name because fields left unset lie between it and the five given above.
  d.over_short = -0.05;
  // Decimals are written in short form, 19.99 and -0.05, without the trailing digits of their
  // binary values. Counts not yet made stay null and are not shown as 0.
  EXPECT_EQ(to_text(write_record(d)),
            R"({"id":1,"z_no":14,"opened_at":"2025-03-07T06:00:00+00:00","closed_at":null,"opening_float":19.99,)"
            R"("counted_cash":null,"expected_cash":null,"over_short":-0.05,"note":null,"counted_card":null,)"
            R"("counted_meal_card":null,"variance_reason":null,"variance_approved_by":null})");

  // The time is passed through as the text it is, with a space and no zone, unlike the timestamps
  // in the other records.
  EXPECT_EQ(to_text(write_record(BackupInfo{"/b/pos-1.db", "2025-03-07 11:05", 4096})),
            R"({"path":"/b/pos-1.db","created_at":"2025-03-07 11:05","size_bytes":4096,"copied_to":null,)"
            R"("extra_error":null,"sha256":null})");
  // The cart's lines stay one string, so their quotes are escaped and a reader has to parse that
  // string a second time. The two times are plain texts and come out empty, while the absent staff
  // id, being optional, comes out as null.
  EXPECT_EQ(to_text(write_record(CartDraft{5, std::nullopt, "parked", "tezgah", R"([{"name":"Çay"}])"})),
            R"({"id":5,"label":null,"status":"parked","mode":"tezgah","lines_json":"[{\"name\":\"Çay\"}]",)"
            R"("staff_id":null,"created_at":"","updated_at":""})");
  // The values go to create, update and skip in that order; three different numbers make a swap
  // visible.
  EXPECT_EQ(to_text(write_record(ImportTotals{3, 1, 0})), R"({"create":3,"update":1,"skip":0})");
  // A list without entries is written as an empty array, so a reader can loop over it without
  // checking for null first.
  EXPECT_EQ(to_text(JsonValue<std::vector<LabelCount>>::write({})), "[]");
  // An absent record as the whole answer is the bare word null, not an object with null fields.
  EXPECT_EQ(to_text(JsonValue<std::optional<StaffMember>>::write(std::nullopt)), "null");
}

}  // namespace
}  // namespace morvika::pos
