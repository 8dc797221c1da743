// The delta syncs' tests: a sync fixture with rows read back as text, the rows of an outbox operation as the
// step sends them, and the request bodies the fake cloud received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/sync/delta_exchange.hpp"
#include "util/json.hpp"

namespace morvika::testing {

class DeltaFixture : public SyncFixture {
 protected:
  // Every row of `sql`, its columns joined by "|", NULL as "null".
  std::vector<std::string> rows(std::string_view sql) {
    auto db = store.lock();
    auto st = must(db->query(sql), sql);
    std::vector<std::string> out;
    while (must(st.step(), sql)) {
      std::string line;
      for (int c = 0; c < st.column_count(); ++c) {
        if (c > 0) line += '|';
        line += st.is_null(c) ? "null" : st.get_text(c);
      }
      out.push_back(std::move(line));
    }
    return out;
  }
  // The one value of `sql` as text ("none" without a row).
  std::string value(std::string_view sql) {
    auto all = rows(sql);
    return all.empty() ? "none" : all.front();
  }
  void exec(std::string_view sql) { must(store.lock()->exec(sql), sql); }

  // An outbox row of `operation` whose payload names `uid`; returns its id.
  std::int64_t queue_edit(std::string_view operation, std::string_view uid) {
    return queue("menu", 1, operation, to_text(Json{{"uid", uid}, {"name", "x"}}));
  }
  // The unsent rows of `operation` by uid, as the step pairs them with the verdicts.
  pos::OutboxRowsByUid sent_rows(std::string_view operation) {
    auto db = store.lock();
    return pos::outbox_rows_by_uid(must(pos::outbox_load_batch(*db, operation), "batch"));
  }

  // The bodies the cloud received at `path`, in order.
  std::vector<Json> bodies(std::string_view path) {
    std::vector<Json> out;
    for (const auto& r : cloud.requests())
      if (r.path == path) out.push_back(Json::parse(r.body));
    return out;
  }
};

}  // namespace morvika::testing
