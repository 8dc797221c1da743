#include "pos/fiscal/fiscal_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "logging/log.hpp"
#include "pos/business/business.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/file.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"
#include "util/json_lenient.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::fiscal";
constexpr size_t kMaxFileCodeLength = 8;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// "YYYY-MM-DD": the only shape a day may have before it becomes part of a file name.
bool is_day_shape(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i != 4 && i != 7 && !is_ascii_digit(s[i])) return false;
  }
  return true;
}

std::string event_day(std::string_view created_at) {
  auto t = created_at.find('T');
  std::string_view head = created_at.substr(0, t);
  if (t != std::string_view::npos && is_day_shape(head)) return std::string(head);
  return business_date_today();
}

// Appends the whole line in one write; a short write is continued. The name in the export directory must be
// a regular file: a link could make the export write elsewhere and a FIFO would hold it forever, so neither
// is followed nor waited on.
Status append_line(const fs::path& path, std::string_view line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return fail("mali dosya açılamadı ({}): {}", path.string(), os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("mali dosya açılamadı ({}): {}", path.string(), "normal bir dosya değil");
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

bool is_regular_or_missing(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !fs::exists(status) || fs::is_regular_file(status);
}

// Which Z a line stands for: its event, or the same business's Z of the same business day. A restore brings
// back a day as it was before its close, and its close again files that day's Z under another event id.
struct ZIdentity {
  std::int64_t id = 0;
  std::int64_t business_id = 0;
  std::optional<std::int64_t> day_session_id;
  std::string opened_at;

  bool matches(const Json& line) const {
    if (json_get_str(line, "kind") != "z_report") return false;
    if (json_as_i64(json_member(line, "id")) == id) return true;
    if (opened_at.empty() || !day_session_id) return false;
    const Json* payload = json_member(line, "payload");
    return json_as_i64(json_member(line, "business_id")) == business_id &&
           json_as_i64(json_member(line, "day_session_id")) == *day_session_id && payload && payload->is_object() &&
           json_get_str(*payload, "opened_at") == opened_at;
  }
};

// The lines of an export file but those of the Z `z`, and whether any was left out.
struct KeptLines {
  std::string text;
  bool dropped = false;
};
KeptLines without_event(std::string_view text, const ZIdentity& z) {
  KeptLines out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, next - start);
    auto parsed = parse_json(line);
    const bool same = parsed && parsed->is_object() && z.matches(*parsed);
    if (same) {
      out.dropped = true;
    } else {
      out.text.append(line);
    }
    start = next;
  }
  return out;
}

// A day's Z of a business stands alone in the files. Closed again after a reopening, the day's Z row keeps its
// id and is exported again: the line an earlier close wrote goes, from whichever file it went to (a file of
// the day the business day opened or later), and the standing Z takes its place at the end of its own file.
// Each file is rewritten whole under a temporary name and renamed, so a reader sees the old file or the new.
Status export_z_line(const fs::path& dir, const PendingFiscalEvent& row, bool multi_business, const std::string& line) {
  const fs::path target = dir / fiscal_export_file_name(row, multi_business);
  if (!is_regular_or_missing(target))
    return fail("mali dosya açılamadı ({}): {}", target.string(), "normal bir dosya değil");
  std::string since;
  ZIdentity z{.id = row.event.id, .business_id = row.event.business_id, .day_session_id = row.event.day_session_id};
  if (auto payload = parse_json(row.event.payload_json); payload && payload->is_object()) {
    z.opened_at = json_get_str(*payload, "opened_at");
    if (!z.opened_at.empty()) since = event_day(z.opened_at);
  }
  constexpr std::string_view kPrefix = "fiscal-";
  constexpr std::string_view kSuffix = ".jsonl";
  bool target_written = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) || name.size() < kPrefix.size() + 10 + kSuffix.size())
      continue;
    const std::string day = name.substr(name.size() - kSuffix.size() - 10, 10);
    if (!is_day_shape(day) || day < since || !entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    auto text = read_file(entry.path());
    if (!text) return fail("mali dosya okunamadı ({}): {}", entry.path().string(), text.error().chain());
    KeptLines kept = without_event(*text, z);
    const bool is_target = entry.path() == target;
    if (!kept.dropped && !is_target) continue;
    if (is_target) {
      if (!kept.text.empty() && !kept.text.ends_with('\n')) kept.text.push_back('\n');
      kept.text += line;
      target_written = true;
    }
    if (auto written = write_file_atomic(entry.path(), kept.text); !written)
      return fail("mali dosya yazılamadı ({}): {}", entry.path().string(), written.error().chain());
  }
  if (ec) return fail("mali dizin okunamadı ({}): {}", dir.string(), error_code_text(ec));
  if (target_written) return {};
  return append_line(target, line);
}

Status export_one(const fs::path& dir, const PendingFiscalEvent& row, bool multi_business) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("mali dizin oluşturulamadı ({}): {}", dir.string(), error_code_text(ec));
  std::string line = fiscal_export_line(row) + "\n";
  if (row.event.kind == "z_report") return export_z_line(dir, row, multi_business, line);
  return append_line(dir / fiscal_export_file_name(row, multi_business), line);
}

// One run at a time in the process: the files are written with the database lock released, and two runs
// must not both append the rows that are still pending.
std::mutex& export_run_mutex() {
  static std::mutex m;
  return m;
}

// What a run in mode "file" takes from the store before it writes anything.
struct FileExportPlan {
  fs::path dir;
  bool multi_business = false;
  std::vector<PendingFiscalEvent> pending;
};

Result<FiscalExportSummary> skip_all(db::Db& db) {
  auto pending = TRY(fiscal_events_pending(db));
  FiscalExportSummary summary;
  for (const auto& row : pending) {
    TRY(db.run("UPDATE fiscal_events SET export_status = 'skipped', exported_at = ?2 WHERE id = ?1", row.event.id,
               now_store()));
    ++summary.skipped;
  }
  return summary;
}

}  // namespace

Result<PendingFiscalEvent> fiscal_event_from_row(const db::Statement& st) {
  PendingFiscalEvent row;
  FiscalEvent& e = row.event;
  e.id = TRY(columns::i64(st, 0));
  e.kind = TRY(columns::text(st, 1));
  e.order_local_id = TRY(columns::opt_i64(st, 2));
  e.day_session_id = TRY(columns::opt_i64(st, 3));
  e.payload_json = TRY(columns::text(st, 4));
  e.created_at = TRY(columns::text(st, 5));
  e.exported_at = TRY(columns::opt_text(st, 6));
  e.export_status = TRY(columns::text(st, 7));
  e.business_id = TRY(columns::i64(st, 8));
  e.business_z_no = TRY(columns::opt_i64(st, 9));
  e.group_uid = TRY(columns::opt_text(st, 10));
  row.business_code = TRY(columns::text(st, 11));
  return row;
}

Result<std::vector<PendingFiscalEvent>> fiscal_events_pending(db::Db& db) {
  auto st = TRY(
      db.query("SELECT f.id, f.kind, f.order_local_id, f.day_session_id, f.payload_json, f.created_at, f.exported_at, "
               "f.export_status, f.business_id, f.business_z_no, f.group_uid, COALESCE(b.short_code, '') "
               "FROM fiscal_events f LEFT JOIN businesses b ON b.id = f.business_id "
               "WHERE f.export_status = 'pending' ORDER BY f.id"));
  std::vector<PendingFiscalEvent> out;
  while (TRY(st.step())) out.push_back(TRY(fiscal_event_from_row(st)));
  return out;
}

Result<std::int64_t> fiscal_event_count_by_status(db::Db& db, std::string_view status) {
  auto n = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM fiscal_events WHERE export_status = ?1", status));
  return n.value_or(0);
}

Result<FiscalCounts> fiscal_event_counts(db::Db& db) {
  FiscalCounts counts;
  counts.pending = TRY(fiscal_event_count_by_status(db, "pending"));
  counts.exported = TRY(fiscal_event_count_by_status(db, "exported"));
  counts.skipped = TRY(fiscal_event_count_by_status(db, "skipped"));
  counts.mode = fiscal_mode_get(db);
  return counts;
}

std::string fiscal_export_line(const PendingFiscalEvent& row) {
  const FiscalEvent& e = row.event;
  auto payload = parse_json(e.payload_json);
  Json line{{"business_code", row.business_code},
            {"business_id", e.business_id},
            {"business_z_no", e.business_z_no ? Json(*e.business_z_no) : Json(nullptr)},
            {"created_at", e.created_at},
            {"day_session_id", e.day_session_id ? Json(*e.day_session_id) : Json(nullptr)},
            {"group_uid", e.group_uid ? Json(*e.group_uid) : Json(nullptr)},
            {"id", e.id},
            {"kind", e.kind},
            {"order_local_id", e.order_local_id ? Json(*e.order_local_id) : Json(nullptr)},
            {"payload", payload ? std::move(*payload) : Json(nullptr)}};
  return to_text(line);
}

std::string fiscal_file_code(std::string_view short_code, std::int64_t business_id) {
  std::string code;
  for (char c : trim_ws(short_code)) {
    if (code.size() == kMaxFileCodeLength) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '-' || c == '_';
    if (keep) code.push_back(c);
  }
  if (code.empty()) return fmt::format("b{}", business_id);
  return code;
}

std::string fiscal_export_file_name(const PendingFiscalEvent& row, bool multi_business) {
  std::string day = event_day(row.event.created_at);
  if (!multi_business) return fmt::format("fiscal-{}.jsonl", day);
  return fmt::format("fiscal-{}-{}.jsonl", fiscal_file_code(row.business_code, row.event.business_id), day);
}

Result<FiscalExportSummary> fiscal_export_pending(const db::SharedDb& shared) {
  std::lock_guard one_run(export_run_mutex());
  FileExportPlan plan;
  {
    auto db = shared.lock();
    if (fiscal_mode_get(*db) != "file") return skip_all(*db);
    auto dir_text = fiscal_file_dir_get(*db);
    if (!dir_text) return fail("mali mod 'file' ama dosya yolu tanımlı değil");
    // A folder stored before folders were checked: a relative one would land wherever the program started.
    TRY(check_folder_path(*dir_text));
    plan.dir = fs::path(*dir_text);
    plan.multi_business = business_active_count(*db) >= 2;
    plan.pending = TRY(fiscal_events_pending(*db));
  }

  // Each line is written with the lock released, so a slow or stuck disk never holds up the till, and its
  // row is marked at once under a short hold of the lock.
  FiscalExportSummary summary;
  for (const auto& row : plan.pending) {
    if (auto done = export_one(plan.dir, row, plan.multi_business); !done) {
      log::warn(kLogTarget, "mali olay #{} export edilemedi (pending kaldi): {}", row.event.id, done.error().chain());
      ++summary.failed;
      continue;
    }
    // The line is in the file; should this mark fail, the row stays pending and a later run appends it again.
    auto db = shared.lock();
    TRY(
        db->run("UPDATE fiscal_events SET export_status = 'exported', exported_at = ?2, "
                "device_fis_no = COALESCE(?3, device_fis_no) WHERE id = ?1",
                row.event.id, now_store(), std::nullopt));
    ++summary.exported;
  }
  return summary;
}

Status fiscal_flush(const db::SharedDb& shared) {
  TRY(fiscal_export_pending(shared));
  return {};
}

}  // namespace morvika::pos
