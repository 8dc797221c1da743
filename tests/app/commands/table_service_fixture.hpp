// Command tests of table service: the command fixture's calls on a store set up by the point-of-sale
// fixture (a day, a menu, checks and orders), plus the rows only the cloud or later commands write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_fixture.hpp"
#include "commands/common.hpp"
#include "support/must.hpp"
#include "support/pos_fixture.hpp"
#include "util/json.hpp"

namespace morvika::testing {

class TableServiceFixture : public CommandFixture {
 protected:
  TableServiceFixture() { ctx.db = std::make_shared<db::SharedDb>(pos.store().shared()); }

  // The device paired with a cloud at `api_base`.
  void pair(std::string api_base) {
    config::Config c = app::default_agent_config();
    c.api_base = std::move(api_base);
    c.device_token = "cihaz-anahtari";
    ctx.agent->replace_config(c);
  }

  std::int64_t count(std::string_view sql) { return must(lock()->query_value<std::int64_t>(sql), sql).value_or(0); }
  // The JSON text of the first column of every row a query gives (outbox and fiscal payloads), in its order.
  std::vector<Json> json_rows(std::string_view sql) {
    std::vector<Json> out;
    auto db = lock();
    auto st = must(db->query(sql), sql);
    while (must(st.step(), sql)) out.push_back(Json::parse(st.get_text(0)));
    return out;
  }
  void sql(std::string_view text) { must(lock()->exec(text), text); }

  // An order the cloud placed for the table, as the pull stores it.
  void remote_order(std::int64_t server_id, std::int64_t table_id, double total, std::string_view status = "new",
                    std::string_view session_status = "open", std::string_view items_json = "[]") {
    must(lock()->run("INSERT INTO remote_orders(server_id, table_id, session_server_id, session_status, order_no, "
                     "status, source, total, items_json, created_at) VALUES(?1, ?2, 90, ?3, ?1, ?4, 'qr', ?5, ?6, "
                     "'2025-03-07T10:30:00+00:00')",
                     server_id, table_id, session_status, status, total, items_json),
         "remote_order");
  }

  void refund(std::int64_t order_id, std::int64_t cents) {
    must(lock()->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) "
                     "VALUES(?1, '2025-03-07', '2025-03-07T12:00:00+00:00', ?2, 'nakit', 'order')",
                     order_id, cents),
         "refund");
  }

  // A check on the table made closed (settled on `day` at `closed_at`) with that total.
  std::int64_t closed_check(std::int64_t table_id, std::string_view day, std::string_view closed_at, double total = 0) {
    std::int64_t id = pos.open_check(table_id);
    must(lock()->run("UPDATE sessions SET status = 'closed', settled_day = ?2, closed_at = ?3, total = ?4, "
                     "payment_method = 'nakit' WHERE local_id = ?1",
                     id, day, closed_at, total),
         "closed_check");
    return id;
  }

  // The keys of a JSON object text in their written order.
  static std::vector<std::string> keys_of(const OJson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : object.items()) keys.push_back(key);
    return keys;
  }
  OJson ordered(const std::string& command, Json args) {
    auto a = answer(command, std::move(args));
    if (!a) {
      ADD_FAILURE() << command << ": " << a.error();
      return OJson();
    }
    return *a;
  }

  PosFixture pos;
};

}  // namespace morvika::testing
