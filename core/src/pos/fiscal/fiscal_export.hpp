// The export of the fiscal event ledger. In fiscal mode "file" every pending event becomes one compact JSON
// line appended to a daily file in `fiscal_file_dir`, for an external fiscal adapter to pick up; in any other
// mode pending events are marked "skipped" so that they do not pile up. A row leaves "pending" once for each
// version of it: a day's Z closed again after a reopening is pending again, and its export replaces the line
// of the earlier close, so that the files hold one Z per business and day, the standing one.
// The export runs apart from selling (a background flush, or the flush command). It takes the database lock
// itself, only to read the pending rows and to mark each written one: the files are written with the lock
// released, and one run at a time in the process, so two exports never interleave.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/fiscal/fiscal_events.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// What one export run did.
struct FiscalExportSummary {
  std::uint64_t exported = 0;  // written to a file and marked "exported"
  std::uint64_t skipped = 0;   // marked "skipped" (mode other than "file")
  std::uint64_t failed = 0;    // left "pending" after a file error

  friend bool operator==(const FiscalExportSummary&, const FiscalExportSummary&) = default;
};

// The ledger's counts by status and the fiscal mode, as the settings page shows them.
struct FiscalCounts {
  std::int64_t pending = 0;
  std::int64_t exported = 0;
  std::int64_t skipped = 0;
  std::string mode;

  static constexpr std::string_view kRecordName = "FiscalCounts";
  template <class V>
  static void fields(V& v) {
    v.required("pending", &FiscalCounts::pending);
    v.required("exported", &FiscalCounts::exported);
    v.required("skipped", &FiscalCounts::skipped);
    v.required("mode", &FiscalCounts::mode);
  }
  friend bool operator==(const FiscalCounts&, const FiscalCounts&) = default;
};

// A pending row with the short code of its business ("" when the business row is missing).
struct PendingFiscalEvent {
  FiscalEvent event;
  std::string business_code;
};

// Exports every pending event as the fiscal mode says. Mode "file" without a directory fails with "mali mod
// 'file' ama dosya yolu tanımlı değil" and changes nothing. A file error of one event (the day's name taken
// by a link, a FIFO or anything else that is not a regular file included) leaves it pending, logs it and goes
// on with the next; a database error ends the run (rows marked before stay marked). Call it without the
// lock held; it opens no transaction and every mark is its own statement.
Result<FiscalExportSummary> fiscal_export_pending(const db::SharedDb& shared);

// The pending rows in id order, with their business short codes.
Result<std::vector<PendingFiscalEvent>> fiscal_events_pending(db::Db& db);
// Maps a row of the pending select: the eleven ledger columns, then the short code.
Result<PendingFiscalEvent> fiscal_event_from_row(const db::Statement& st);

// The number of rows with this export status.
Result<std::int64_t> fiscal_event_count_by_status(db::Db& db, std::string_view status);
Result<FiscalCounts> fiscal_event_counts(db::Db& db);

// The compact JSON line of one event (without its line feed): the row's columns and its payload parsed
// again (null when the stored text is not JSON), keys in ascending order.
std::string fiscal_export_line(const PendingFiscalEvent& row);

// The name of the file an event goes to: "fiscal-{day}.jsonl" on a single-business device,
// "fiscal-{code}-{day}.jsonl" otherwise. The day is the UTC date of `created_at` (today's date in the tenant's
// zone when that cannot be taken from it).
std::string fiscal_export_file_name(const PendingFiscalEvent& row, bool multi_business);

// The file code of a business: its short code trimmed, keeping ASCII letters, digits, "-" and "_", at most
// 8 of them; "b{id}" when none remain. Nothing else can reach a file name, so no code can make a path.
std::string fiscal_file_code(std::string_view short_code, std::int64_t business_id);

// Runs the export for the background flush: the summary is dropped, an error returned for the caller to log.
Status fiscal_flush(const db::SharedDb& shared);

}  // namespace morvika::pos
