/*
 * Builds customer accounts and moves a login stamp through the store's own calls, with no SQL of
 * its own. Body fields are checked by text_of and lira_of on the way in, and the first failed
 * check or store call ends the seed through TRY. No transaction is opened here, so this code does
 * not undo accounts made before a bad list entry.
 */
#include "bridge/host_seed_back_office.hpp"

#include "pos/accounts/ar_cards.hpp"
#include "pos/accounts/ar_payments.hpp"
#include "pos/accounts/ar_store.hpp"
#include "pos/records/inputs.hpp"
#include "pos/store/meta.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"

namespace morvika::bridge {
namespace {

// A value of another type counts as absent, so a numeric `name` gives the same error as a missing
// one.
std::optional<std::string> text_of(const Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The fallback stands in only for an absent key: a zero, negative or null value that is present
// fails. The fallback itself is not checked, so callers that have already found the key can pass
// 0.
Result<double> lira_of(const Json& o, std::string_view key, double fallback) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  if (!it->is_number() || it->get<double>() <= 0.0) return fail("`{}` 0'dan buyuk bir sayi olmali", key);
  return it->get<double>();
}

}  // namespace

Result<OJson> seed_ar_accounts(db::Db& db, const Json& body) {
  if (!body.is_array()) return fail("govde bir liste olmali");
  OJson out = OJson::array();
  for (const Json& a : body) {
    auto name = text_of(a, "name");
    if (!name) return fail("`name` gerekli");
    pos::ArAccount account = TRY(pos::ar_account_create(db, {*name, text_of(a, "phone"), text_of(a, "note")}));
    if (a.contains("credit_limit"))
      account = TRY(pos::ar_account_set_credit_limit(db, account.local_id, TRY(lira_of(a, "credit_limit", 0))));
    const std::int64_t debits = a.value("debits", std::int64_t{0});
    const double amount = TRY(lira_of(a, "debit_amount", 1.0));
    // Each debit is its own store call, which gives the statement its length: `debits` 30 with
    // `debit_amount` 2.5 makes thirty debits, 75 lira in all. A count of zero or less makes none.
    for (std::int64_t i = 0; i < debits; ++i)
      account = TRY(pos::ar_record_debit(db, account.local_id, amount, std::string("Devir bakiyesi")));
    if (a.contains("card_payment")) {
      account = TRY(pos::ar_record_payment(db, account.local_id, TRY(lira_of(a, "card_payment", 0)), std::string("kart"),
                                           std::nullopt, std::nullopt));
    }
    out.push_back(write_record(account));
  }
  return out;
}

Result<OJson> seed_login_since(db::Db& db, const Json& body) {
  auto at = body.is_object() ? text_of(body, "at") : std::nullopt;
  if (!at) return fail("`at` bir RFC 3339 zamani olmali");
  SysTime t = TRY(parse_rfc3339(*at).with_context([] { return std::string("`at` bir RFC 3339 zamani olmali"); }));
  // The stamp belongs to a login, so one must already be active before its time is moved.
  if (!pos::meta_get(db, "active_staff_id")) return fail("giris yapmis kasiyer yok");
  TRY(pos::meta_set(db, "active_staff_since", format_store(t)));
  return OJson(format_store(t));
}

}  // namespace morvika::bridge
