#include "commands/payment.hpp"

#include "pos/store/columns.hpp"
#include "util/json.hpp"

namespace morvika::app {

Result<std::string> close_payload_add_settled_day(db::Db& db, std::int64_t check_id, std::string_view payload) {
  Json value = TRY(parse_json(payload).context("kapanis yuku okunamadi"));
  auto st = TRY(db.query("SELECT settled_day, closed_at FROM sessions WHERE local_id = ?1", check_id));
  if (!TRY(st.step())) return fail("adisyon bulunamadi: {}", check_id);
  auto settled_day = TRY(pos::columns::opt_text(st, 0));
  auto closed_at = TRY(pos::columns::opt_text(st, 1));
  if (value.is_object()) {
    value["settled_day"] = settled_day ? Json(*settled_day) : Json(nullptr);
    value["closed_at"] = closed_at ? Json(*closed_at) : Json(nullptr);
  }
  return to_text(value);
}

}  // namespace morvika::app
