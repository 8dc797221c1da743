// The failed prints the counter is warned of: how many attempts of the current business day failed, and
// the latest failures. Reads of the print log only; neither needs a cashier or a permission.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One failed attempt as the list shows it.
struct PrintLogEntry {
  std::int64_t id = 0;
  std::string kind;                  // "order_ticket", "bill", "customer_slip", "agent_job", ...
  std::optional<std::string> label;  // an order reference or a table
  bool ok = false;
  std::optional<std::string> error;
  std::string created_at;
  std::optional<std::string> target;

  static constexpr std::string_view kRecordName = "PrintLogEntry";
  template <class V>
  static void fields(V& v) {
    v.required("id", &PrintLogEntry::id);
    v.required("kind", &PrintLogEntry::kind);
    v.optional("label", &PrintLogEntry::label);
    v.required("ok", &PrintLogEntry::ok);
    v.optional("error", &PrintLogEntry::error);
    v.required("created_at", &PrintLogEntry::created_at);
    v.optional("target", &PrintLogEntry::target);
  }
  friend bool operator==(const PrintLogEntry&, const PrintLogEntry&) = default;
};

// Failed attempts stamped with the current business day (the open day's date, else today's), the day the
// print log files each attempt under.
Result<std::int64_t> print_failures_today(db::Db& db);

// The newest failed attempts, newest first, at most `limit`: the limit goes to SQL as given, so a negative
// one lists every failure.
Result<std::vector<PrintLogEntry>> print_failures_recent(db::Db& db, std::int64_t limit);

}  // namespace morvika::pos
