#include "pos/backup/restore.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "pos/backup/backup.hpp"
#include "pos/backup/file_ops.hpp"
#include "pos/backup/schema_probe.hpp"
#include "pos/day/z_numbers.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "util/file.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {

Result<bool> table_exists(db::Db& db, std::string_view name) {
  auto found =
      TRY(db.query_value<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", name));
  return found.has_value();
}

Result<bool> has_column(db::Db& db, std::string_view table, std::string_view column) {
  auto found = TRY(db.query_value<std::int64_t>("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", table, column));
  return found.has_value();
}

namespace {

using backup_detail::copy_file_synced;
using backup_detail::io_error;

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::backup";
constexpr std::array<std::string_view, 2> kSidecars = {"-wal", "-shm"};
// Where the live -wal/-shm wait while the restored file is renamed into place.
constexpr std::string_view kAsideSuffix = ".restore-old";
// The restored file is written here, beside the live one, and renamed over it once complete.
constexpr std::string_view kTempSuffix = ".restore-tmp";
// The note on an outbox row the replaced database had already sent.
constexpr std::string_view kOfferedBeforeRestore = "geri yüklemeden önce buluta gönderilmişti";

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

void step(const RestoreStepHook& hook, RestoreStep reached) {
  if (hook) hook(reached);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

Result<PendingRestore> parse_marker(const std::string& bytes) {
  auto doc = parse_json_document(bytes);
  if (!doc) return fail(doc.error().wrap("geri yukleme isareti bozuk (JSON cozulemedi)"));
  auto marker = read_record<PendingRestore>(*doc);
  if (!marker) return fail(marker.error().wrap("geri yukleme isareti bozuk (JSON cozulemedi)"));
  return marker;
}

bool same_file(const fs::path& a, const fs::path& b) {
  auto ca = canonical_or_none(a);
  auto cb = canonical_or_none(b);
  if (ca && cb) return *ca == *cb;
  return (ca ? ca->string() : a.string()) == (cb ? cb->string() : b.string());
}

void prune_safety_copies(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  auto listed = list_prefixed_db_files(dir, kSafetyCopyPrefix);
  if (!listed) {
    log::warn(kLogTarget, "eski pre-restore guvenlik-kopyalari temizlenemedi ({}): {}", dir.string(),
              listed.error().chain());
    return;
  }
  auto files = std::move(*listed);
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  if (files.size() <= kSafetyCopiesKept) return;
  for (size_t i = 0; i + kSafetyCopiesKept < files.size(); ++i) {
    fs::remove(files[i], ec);
    if (ec) log::warn(kLogTarget, "eski guvenlik-kopyasi silinemedi ({}): {}", files[i].string(), io_error(ec).chain());
  }
}

// Copies the live database and its sidecars beside it under a time-stamped name.
Result<fs::path> make_safety_copy(const fs::path& db_path, const fs::path& live) {
  fs::path dir = db_path.parent_path().empty() ? fs::path(".") : db_path.parent_path();
  fs::path safety =
      dir / fmt::format("{}{}.db", kSafetyCopyPrefix, backup_detail::local_time_text(now(), "%Y-%m-%d-%H%M%S"));
  if (auto copied = copy_file_synced(live, safety); !copied)
    return fail(
        Error(fmt::format("geri yukleme oncesi guvenlik kopyasi alinamadi: {}", safety.string()), copied.error()));
  for (auto suffix : kSidecars) {
    fs::path side = with_suffix(live, suffix);
    if (!path_exists(side)) continue;
    fs::path target = with_suffix(safety, suffix);
    if (auto copied = copy_file_synced(side, target); !copied)
      return fail(Error(fmt::format("guvenlik kopyasi sidecar alinamadi: {}", target.string()), copied.error()));
  }
  prune_safety_copies(dir);
  return safety;
}

// The live -wal/-shm moved out of the way, so that they are not replayed onto the restored file; they go
// back if the restored file cannot be put in place.
class SidecarsAside {
 public:
  explicit SidecarsAside(fs::path live) : live_(std::move(live)) {}
  ~SidecarsAside() { put_back(); }
  SidecarsAside(const SidecarsAside&) = delete;
  SidecarsAside& operator=(const SidecarsAside&) = delete;

  Status move_aside() {
    for (auto suffix : kSidecars) {
      fs::path side = with_suffix(live_, suffix);
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(side, ec))) continue;
      fs::path aside = with_suffix(side, kAsideSuffix);
      fs::rename(side, aside, ec);
      if (ec)
        return fail(Error(fmt::format("bayat sidecar kenara alinamadi ({}) — geri yukleme iptal edildi", side.string()),
                          io_error(ec)));
      moved_.emplace_back(std::move(side), std::move(aside));
    }
    return {};
  }

  // The restored file is in place: the old sidecars are stale and go.
  void discard() {
    for (const auto& [side, aside] : moved_) {
      std::error_code ec;
      fs::remove(aside, ec);
      if (ec) log::warn(kLogTarget, "bayat sidecar silinemedi ({}): {}", aside.string(), io_error(ec).chain());
    }
    moved_.clear();
  }

 private:
  void put_back() {
    for (const auto& [side, aside] : moved_) {
      std::error_code ec;
      fs::rename(aside, side, ec);
      if (ec)
        log::error(kLogTarget, "canli veritabani sidecar dosyasi geri konamadi ({} -> {}): {}", aside.string(),
                   side.string(), io_error(ec).chain());
    }
    moved_.clear();
  }

  fs::path live_;
  std::vector<std::pair<fs::path, fs::path>> moved_;
};

// Rows whose changes reach the cloud under a key made of their id and a revision. A revision the replaced
// database reached, the backup's row does not have: the next change of the row would go out under a key the
// cloud already took for other contents.
constexpr std::array<RevisionColumn, 11> kRevisionColumns{{
    {"sessions", "local_id", "transfer_rev", "session", "session.transfer"},
    {"sessions", "local_id", "reopen_rev", "session", "session.reopen"},
    {"orders", "local_id", "updated_rev", "order", "order.update"},
    {"day_sessions", "id", "close_rev", "", ""},
    {"menu_items", "id", "rev", "", ""},
    {"menu_categories", "id", "rev", "", ""},
    {"menu_modifiers", "id", "rev", "", ""},
    {"menu_modifier_groups", "id", "rev", "", ""},
    {"stock_items", "local_id", "rev", "", ""},
    {"recipes", "local_id", "rev", "", ""},
    {"ar_accounts", "local_id", "rev", "", ""},
}};

constexpr std::string_view kBlockedAction = "restore_backup_blocked";
constexpr std::string_view kForcedAction = "restore_backup_forced";

struct AuditRow {
  std::string action;
  std::optional<std::string> ref, old_value, new_value, reason;
  std::optional<std::int64_t> entity_id, staff_id, approved_by;
  std::string created_at;
};

// One row's revision as the replaced database had it.
struct RowRevision {
  const RevisionColumn* column;
  std::int64_t key;
  std::int64_t rev;
};

// What the replaced database hands on to the restored one.
struct LiveState {
  std::optional<std::int64_t> tenant_id;
  std::optional<std::string> device_id;
  std::vector<std::pair<std::string, std::int64_t>> sequences;       // sqlite_sequence
  std::vector<std::pair<std::int64_t, std::int64_t>> order_numbers;  // order_sequence: tenant, next number
  std::vector<std::pair<std::string, std::int64_t>> z_numbers;       // z_number_floor_key: last Z number given
  std::vector<RowRevision> revisions;
  std::vector<AuditRow> restore_rows;
  std::vector<std::string> unsent_keys;  // outbox rows neither sent nor dead
};

Status read_revisions(db::Db& db, LiveState& state) {
  for (const RevisionColumn& c : kRevisionColumns) {
    if (!TRY(has_column(db, c.table, c.rev)) || !TRY(has_column(db, c.table, c.key))) continue;
    // Names from the table above only.
    auto st = TRY(
        db.prepare_uncached(fmt::format("SELECT {0}, {1} FROM {2} WHERE COALESCE({1}, 0) > 0", c.key, c.rev, c.table)));
    while (TRY(st.step())) state.revisions.push_back(RowRevision{&c, st.get_int(0), st.get_int(1)});
  }
  return {};
}

Result<LiveState> read_live_state(const fs::path& live) {
  db::Db db = TRY(db::Db::open(live, db::OpenMode::read_only));
  LiveState state;
  if (TRY(table_exists(db, "meta"))) {
    if (auto tenant = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = 'tenant_id'")))
      state.tenant_id = parse_i64_strict(trim_ws(*tenant));
    if (auto device = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = 'device_id'"));
        device && !device->empty())
      state.device_id = std::move(*device);
  }
  if (TRY(table_exists(db, "sqlite_sequence"))) {
    auto st = TRY(db.query("SELECT name, seq FROM sqlite_sequence"));
    while (TRY(st.step())) state.sequences.emplace_back(st.get_text(0), st.get_int(1));
  }
  if (TRY(table_exists(db, "order_sequence"))) {
    auto st = TRY(db.query("SELECT tenant_id, next_order_no FROM order_sequence"));
    while (TRY(st.step())) state.order_numbers.emplace_back(st.get_int(0), st.get_int(1));
  }
  TRY(read_revisions(db, state));
  state.z_numbers = TRY(z_numbers_given(db));
  if (TRY(table_exists(db, "pos_audit_log"))) {
    auto st =
        TRY(db.query("SELECT action, ref, entity_id, old_value, new_value, reason, staff_id, approved_by, created_at "
                     "FROM pos_audit_log WHERE action IN (?1, ?2, ?3, ?4) ORDER BY local_id",
                     kBlockedAction, kForcedAction, kRestoreAppliedAction, kRestoreFailedAction));
    while (TRY(st.step())) {
      state.restore_rows.push_back(
          AuditRow{st.get_text(0), st.get<std::optional<std::string>>(1), st.get<std::optional<std::string>>(3),
                   st.get<std::optional<std::string>>(4), st.get<std::optional<std::string>>(5),
                   st.get<std::optional<std::int64_t>>(2), st.get<std::optional<std::int64_t>>(6),
                   st.get<std::optional<std::int64_t>>(7), st.get_text(8)});
    }
  }
  if (TRY(table_exists(db, "sync_queue"))) {
    auto st = TRY(db.query("SELECT idempotency_key FROM sync_queue WHERE synced_at IS NULL AND attempts < ?1",
                           OUTBOX_DEAD_ATTEMPTS));
    while (TRY(st.step())) state.unsent_keys.push_back(st.get_text(0));
  }
  return state;
}

Status insert_audit_row(db::Db& db, const AuditRow& r) {
  return db.run(
      "INSERT INTO pos_audit_log (action, ref, entity_id, old_value, new_value, reason, staff_id, approved_by, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      r.action, r.ref, r.entity_id, r.old_value, r.new_value, r.reason, r.staff_id, r.approved_by, r.created_at);
}

// The revisions the replaced database reached, raised in the restored one. A raised revision was sent (or
// may have been: an answer lost on the way): it is recorded as acknowledged, so that the outbox's own repair
// does not send the backup's older state of the row under that revision's key.
Status raise_revisions(db::Db& db, const LiveState& live) {
  const bool acks = TRY(table_exists(db, "sync_acks"));
  const std::string now_text = now_store();
  const RevisionColumn* checked = nullptr;
  bool present = false;
  for (const RowRevision& r : live.revisions) {
    const RevisionColumn& c = *r.column;
    if (checked != &c) {
      checked = &c;
      present = TRY(has_column(db, c.table, c.rev)) && TRY(has_column(db, c.table, c.key));
    }
    if (!present) continue;
    TRY(db.run(fmt::format("UPDATE {2} SET {1} = ?2 WHERE {0} = ?1 AND COALESCE({1}, 0) < ?2", c.key, c.rev, c.table),
               r.key, r.rev));
    if (db.changes() == 0 || c.ack.empty() || !acks) continue;
    TRY(
        db.run("INSERT OR IGNORE INTO sync_acks(entity_type, entity_local_id, operation, acked_at) "
               "VALUES(?1, ?2, ?3, ?4)",
               c.entity, r.key, fmt::format("{}.rev{}", c.ack, r.rev), now_text));
  }
  return {};
}

// The replaced database, read-only, when it holds `table`. One that cannot be read has nothing to hand on:
// the restore is what mends it.
std::optional<db::Db> live_copy_with(const std::optional<fs::path>& live_copy, std::string_view table) {
  if (!live_copy) return std::nullopt;
  auto live = db::Db::open(*live_copy, db::OpenMode::read_only);
  if (!live) return std::nullopt;
  auto has = table_exists(*live, table);
  if (!has || !*has) return std::nullopt;
  return std::move(*live);
}

// Fiscal events the replaced database already handed to the fiscal files (or skipped) are not handed again: a
// reader of the files would see the sale twice. The same event is the one of the same id, kind and time.
Status carry_fiscal_exports(db::Db& db, const std::optional<fs::path>& live_copy) {
  if (!TRY(table_exists(db, "fiscal_events"))) return {};
  auto live = live_copy_with(live_copy, "fiscal_events");
  if (!live) return {};
  struct Pending {
    std::int64_t id;
    std::string kind, created_at;
  };
  std::vector<Pending> pending;
  {
    auto st = TRY(db.query("SELECT id, kind, created_at FROM fiscal_events WHERE export_status = 'pending'"));
    while (TRY(st.step())) pending.push_back({st.get_int(0), st.get_text(1), st.get_text(2)});
  }
  for (const Pending& p : pending) {
    auto st = TRY(live->query(
        "SELECT export_status, exported_at FROM fiscal_events WHERE id = ?1 AND kind = ?2 AND created_at = ?3 AND "
        "export_status != 'pending'",
        p.id, p.kind, p.created_at));
    if (!TRY(st.step())) continue;
    TRY(db.run("UPDATE fiscal_events SET export_status = ?2, exported_at = ?3 WHERE id = ?1", p.id, st.get_text(0),
               st.get<std::optional<std::string>>(1)));
  }
  return {};
}

// Outbox rows the backup holds as never offered that the replaced database had already offered to the cloud
// (sent, or tried and perhaps delivered without an answer): the cloud took their key with the replaced
// database's content, so that content is what goes again under it, and the row says it went, so that no
// later change rewrites it in place. The row stays unsent: sent again, it brings back the cloud's id the
// backup does not know.
Status carry_offered_outbox(db::Db& db, const std::optional<fs::path>& live_copy) {
  // A database of an older make may keep no trace of what it sent: it has nothing to give or to take.
  auto traced = [](db::Db& d) -> Result<bool> {
    if (!TRY(table_exists(d, "sync_queue"))) return false;
    for (std::string_view column : {"payload_json", "idempotency_key", "synced_at", "attempts", "last_error"})
      if (!TRY(has_column(d, "sync_queue", column))) return false;
    return true;
  };
  if (!TRY(traced(db))) return {};
  auto live = live_copy_with(live_copy, "sync_queue");
  if (!live) return {};
  auto live_traced = traced(*live);
  if (!live_traced || !*live_traced) return {};
  std::vector<std::pair<std::int64_t, std::string>> unoffered;
  {
    auto st = TRY(db.query(
        "SELECT id, idempotency_key FROM sync_queue WHERE synced_at IS NULL AND attempts = 0 AND last_error IS NULL"));
    while (TRY(st.step())) unoffered.emplace_back(st.get_int(0), st.get_text(1));
  }
  for (const auto& [id, key] : unoffered) {
    auto sent = TRY(live->query_value<std::string>(
        "SELECT payload_json FROM sync_queue WHERE idempotency_key = ?1 AND (synced_at IS NOT NULL OR attempts > 0 "
        "OR last_error IS NOT NULL)",
        key));
    if (!sent) continue;
    TRY(db.run("UPDATE sync_queue SET payload_json = ?2, last_error = ?3 WHERE id = ?1", id, *sent,
               kOfferedBeforeRestore));
  }
  return {};
}

// Outbox rows the cloud took from the replaced database that the backup lacks altogether: the rows they carried
// (a cancel's credit, say) are gone with the restore, but the cloud keeps each key with the content it first
// got. A key derived from a row the backup still holds (the reversal of a debit it keeps) comes back when the
// same thing is done again; the row kept here as sent holds the key, so that it is not queued a second time
// with other content (its time) and the cloud's first content stands.
Status carry_taken_outbox(db::Db& db, const std::optional<fs::path>& live_copy) {
  if (!TRY(table_exists(db, "sync_queue"))) return {};
  auto live = live_copy_with(live_copy, "sync_queue");
  if (!live) return {};
  for (std::string_view column : {"entity_type", "entity_local_id", "operation", "payload_json", "idempotency_key",
                                  "created_at", "synced_at"}) {
    if (!TRY(has_column(*live, "sync_queue", column)) || !TRY(has_column(db, "sync_queue", column))) return {};
  }
  auto st = TRY(live->query(
      "SELECT entity_type, entity_local_id, operation, payload_json, idempotency_key, created_at, synced_at "
      "FROM sync_queue WHERE synced_at IS NOT NULL ORDER BY id"));
  while (TRY(st.step())) {
    TRY(db.run("INSERT OR IGNORE INTO sync_queue(entity_type, entity_local_id, operation, payload_json, "
               "idempotency_key, created_at, synced_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
               st.get_text(0), st.get_int(1), st.get_text(2), st.get_text(3), st.get_text(4), st.get_text(5),
               st.get_text(6)));
  }
  return {};
}

// The cloud's checks the replaced database knew that the backup does not: the cloud still holds them, with
// their QR orders and online money, while the till seats new guests at their tables. Their ids join those of
// earlier restores under kChecksGoneByRestoreKey.
Status carry_gone_checks(db::Db& db, const std::optional<fs::path>& live_copy) {
  if (!TRY(table_exists(db, "sessions")) || !TRY(has_column(db, "sessions", "server_id"))) return {};
  auto live = live_copy_with(live_copy, "sessions");
  if (!live || !TRY(has_column(*live, "sessions", "server_id"))) return {};
  std::vector<std::string> gone;
  // The backup's own list and the replaced database's: a restore made after another one went back past the
  // checks the first one left behind too, and the backup never held that record.
  if (auto earlier = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = ?1", kChecksGoneByRestoreKey));
      earlier && !earlier->empty())
    gone.push_back(*earlier);
  if (TRY(table_exists(*live, "meta"))) {
    if (auto replaced =
            TRY(live->query_value<std::string>("SELECT value FROM meta WHERE key = ?1", kChecksGoneByRestoreKey));
        replaced && !replaced->empty())
      gone.push_back(*replaced);
  }
  auto st = TRY(live->query("SELECT DISTINCT server_id FROM sessions WHERE server_id IS NOT NULL ORDER BY server_id"));
  while (TRY(st.step())) {
    const std::int64_t cloud_id = st.get_int(0);
    if (TRY(db.query_value<std::int64_t>("SELECT 1 FROM sessions WHERE server_id = ?1", cloud_id))) continue;
    gone.push_back(std::to_string(cloud_id));
  }
  if (gone.empty()) return {};
  // Each id once, however many restores named it.
  std::set<std::string> ids;
  for (const std::string& part : gone) {
    std::size_t from = 0;
    while (from <= part.size()) {
      const std::size_t comma = std::min(part.find(',', from), part.size());
      if (comma > from) ids.insert(part.substr(from, comma - from));
      from = comma + 1;
    }
  }
  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
  return db.run("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                kChecksGoneByRestoreKey, joined);
}

// Writes into the restored file, before it takes the live name, what the restore hands on (see the header).
Status hand_on(const fs::path& restored, const LiveState& live, const std::string& attempt, RestoreOutcome& outcome) {
  db::Db db = TRY(db::Db::open(restored, db::OpenMode::read_write));
  auto tx = TRY(db.begin());

  // What the till had that the backup lacks, before anything is carried over: the notice tells it.
  if (auto replaced = live_copy_with(outcome.safety_copy, "sessions")) {
    if (auto gap = restore_gap(*replaced, db)) {
      outcome.lacking = std::move(*gap);
    } else {
      log::warn(kLogTarget, "geri yukleme: yedekte olmayan satislar sayilamadi: {}", gap.error().chain());
    }
  }

  // No new row may take an id, and with it an outbox key, that a row of the replaced database held.
  // (A table without AUTOINCREMENT has no sequence to raise: there is then no sqlite_sequence either.)
  const bool sequenced = TRY(table_exists(db, "sqlite_sequence"));
  for (const auto& [table, seq] : live.sequences) {
    if (!sequenced || !TRY(table_exists(db, table))) continue;
    TRY(db.run("UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2", table, seq));
    TRY(
        db.run("INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 "
               "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?1)",
               table, seq));
  }
  // Order numbers count on past the last one the replaced database gave.
  if (TRY(table_exists(db, "order_sequence"))) {
    for (const auto& [tenant, next] : live.order_numbers) {
      TRY(db.run("UPDATE order_sequence SET next_order_no = ?2 WHERE tenant_id = ?1 AND next_order_no < ?2", tenant,
                 next));
      TRY(db.run("INSERT OR IGNORE INTO order_sequence(tenant_id, next_order_no) VALUES(?1, ?2)", tenant, next));
    }
  }
  // So do the Z numbers, the day's and each business's: a Z the backup lacks keeps its number to itself.
  for (const auto& [key, last] : live.z_numbers) TRY(raise_z_number_floor(db, key, last));
  TRY(raise_revisions(db, live));
  TRY(carry_fiscal_exports(db, outcome.safety_copy));
  TRY(carry_offered_outbox(db, outcome.safety_copy));
  TRY(carry_taken_outbox(db, outcome.safety_copy));
  TRY(carry_gone_checks(db, outcome.safety_copy));
  // The till stays itself: a backup another till made does not give this one that till's identity.
  if (live.device_id) {
    TRY(
        db.run("INSERT INTO meta (key, value) VALUES ('device_id', ?1) ON CONFLICT(key) DO UPDATE SET value = "
               "excluded.value",
               *live.device_id));
  }

  for (const auto& key : live.unsent_keys) {
    if (!TRY(db.query_value<std::int64_t>("SELECT 1 FROM sync_queue WHERE idempotency_key = ?1", key)))
      ++outcome.dropped;
  }

  std::string now_text = now_store();
  std::string safety = outcome.safety_copy ? outcome.safety_copy->string() : std::string();
  if (TRY(table_exists(db, "pos_audit_log"))) {
    for (const AuditRow& row : live.restore_rows) {
      bool there = TRY(db.query_value<std::int64_t>(
                           "SELECT 1 FROM pos_audit_log WHERE action = ?1 AND ref IS ?2 AND new_value IS ?3 "
                           "AND created_at = ?4",
                           row.action, row.ref, row.new_value, row.created_at))
                       .has_value();
      if (!there) TRY(insert_audit_row(db, row));
    }
    AuditRow applied{std::string(kRestoreAppliedAction),
                     outcome.backup_path,
                     std::nullopt,
                     fmt::format("dropped={} safety_copy={}", outcome.dropped, safety.empty() ? "-" : safety),
                     outcome.safety_copy ? fmt::format("yedek geri yüklendi; güvenlik kopyası: {}", safety)
                                         : std::string("yedek geri yüklendi; güvenlik kopyası yok"),
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     now_text};
    TRY(insert_audit_row(db, applied));
  }

  Json notice = Json::object();
  notice["restored_at"] = now_text;
  notice["backup_path"] = outcome.backup_path;
  notice["safety_copy"] = outcome.safety_copy ? Json(safety) : Json(nullptr);
  notice["dropped"] = outcome.dropped;
  if (!outcome.lacking.empty()) notice["lacking"] = restore_gap_json(outcome.lacking);
  notice["attempt"] = attempt;
  TRY(db.run("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             kRestoreNoticeKey, to_text(notice)));
  return tx.commit();
}

// Writes the backup's bytes completely beside the live file, lets `prepare` write into that copy, then
// renames it over the live file: the database at that path is always either the old one or the whole
// backup with what the restore hands on.
template <class Prepare>
Status replace_live(const fs::path& db_path, const fs::path& live, std::string_view backup, Prepare&& prepare,
                    const RestoreStepHook& hook) {
  auto copy_error = [&](Error cause) {
    return Error(fmt::format("geri yukleme kopyasi basarisiz: {}", db_path.string()), std::move(cause));
  };
  fs::path temp = with_suffix(live, kTempSuffix);
  auto remove_temp = [&] {
    std::error_code ec;
    fs::remove(temp, ec);
  };
  if (auto copied = backup_detail::write_file_synced(temp, backup); !copied) {
    remove_temp();
    return fail(copy_error(copied.error()));
  }

  if (auto prepared = prepare(temp); !prepared) {
    remove_temp();
    for (auto suffix : {"-wal", "-shm", "-journal"}) {
      std::error_code ec;
      fs::remove(with_suffix(temp, suffix), ec);
    }
    return fail(Error("geri yuklenen veritabanina geri yukleme kaydi yazilamadi — geri yukleme iptal edildi",
                      prepared.error()));
  }
  if (auto synced = sync_file(temp); !synced) {
    remove_temp();
    return fail(copy_error(synced.error()));
  }
  step(hook, RestoreStep::restored_file_written);

  SidecarsAside sidecars(live);
  if (auto moved = sidecars.move_aside(); !moved) {
    remove_temp();
    return moved;
  }
  step(hook, RestoreStep::sidecars_aside);
  std::error_code ec;
  fs::rename(temp, live, ec);
  if (ec) {
    remove_temp();
    return fail(copy_error(io_error(ec)));
  }
  (void)sync_directory(live.parent_path());
  step(hook, RestoreStep::renamed);
  sidecars.discard();
  return {};
}

// ---- what a restore leaves when it is stopped, and how it is told ------------------------------------------

fs::path record_path(const fs::path& marker_path) {
  return with_suffix(marker_path, kRestoreRecordSuffix);
}

struct RestoreRecord {
  std::string attempt;
  std::optional<std::string> backup_path;
  std::optional<std::string> reason;  // set once the restore failed
};

Status write_restore_record(const fs::path& path, const RestoreRecord& r) {
  Json doc = Json::object();
  doc["attempt"] = r.attempt;
  doc["backup_path"] = r.backup_path ? Json(*r.backup_path) : Json(nullptr);
  doc["reason"] = r.reason ? Json(*r.reason) : Json(nullptr);
  return write_file_atomic(path, to_text(doc));
}

std::optional<std::string> text_member(const Json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A record that cannot be read still says that a restore was under way: it is told without its details.
RestoreRecord read_restore_record(const fs::path& path) {
  RestoreRecord r;
  auto bytes = read_file(path);
  if (!bytes) return r;
  auto doc = parse_json(*bytes);
  if (!doc || !doc->is_object()) return r;
  r.attempt = text_member(*doc, "attempt").value_or("");
  r.backup_path = text_member(*doc, "backup_path");
  r.reason = text_member(*doc, "reason");
  return r;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// What a restore stopped half-way (a killed program, a power cut) left beside the live database. Until the
// rename the restored file lies under the temporary name and the live -wal/-shm may be moved aside: the file
// goes and they come back, so the live database is whole again. After the rename there is no temporary
// file, and what was moved aside belongs to the replaced database: it goes.
void tidy_interrupted_restore(const fs::path& db_path) {
  const fs::path live = canonical_or_none(db_path).value_or(db_path);
  const fs::path temp = with_suffix(live, kTempSuffix);
  std::error_code ec;
  const bool renamed = !fs::exists(fs::symlink_status(temp, ec));
  if (!renamed) {
    remove_quietly(temp);
    for (auto suffix : {"-wal", "-shm", "-journal"}) remove_quietly(with_suffix(temp, suffix));
    log::warn(kLogTarget, "yarim kalan geri yuklemenin gecici dosyasi silindi: {}", temp.string());
  }
  for (auto suffix : kSidecars) {
    const fs::path side = with_suffix(live, suffix);
    const fs::path aside = with_suffix(side, kAsideSuffix);
    if (!fs::exists(fs::symlink_status(aside, ec))) continue;
    if (renamed) {
      remove_quietly(aside);
      continue;
    }
    fs::rename(aside, side, ec);
    if (ec) {
      log::error(kLogTarget, "canli veritabani sidecar dosyasi geri konamadi ({} -> {}): {}", aside.string(),
                 side.string(), io_error(ec).chain());
    }
  }
}

// The restore itself, once the marker is taken: everything after it may fail, and what failed is told.
Result<RestoreOutcome> restore_marked(const fs::path& db_path, const Result<PendingRestore>& parsed,
                                      const std::string& attempt, const RestoreStepHook& hook) {
  if (!parsed) return fail(parsed.error());
  const PendingRestore& marker = *parsed;
  fs::path backup = marker.backup_path;

  if (same_file(backup, db_path))
    return fail("geri yukleme kaynagi canli veritabani ile AYNI dosya olamaz: {}", marker.backup_path);

  // Read once: the bytes checked here are the very bytes put in place, whatever is renamed over the name
  // meanwhile (a FIFO there would hold the start-up for ever).
  std::string image = TRY(read_backup_image(backup));
  BackupCheck check = TRY(verify_backup_image(backup, image, marker.sha256));
  // Another program's database, or one of a newer schema, would start the till empty, unprotected or on a
  // schema this program does not know.
  if (check.not_ours) return fail(*check.not_ours);
  if (!check.integrity_ok) return fail("yedek butunluk kontrolunden gecemedi (bozuk) — geri yukleme iptal edildi");
  if (check.checksum_ok == false)
    return fail("yedek checksum uyusmuyor (beklenen dosya degil) — geri yukleme iptal edildi");

  // An edited backup is refused: the bytes must be those the backup had when it was made.
  TRY(check_kept_sha256(backup, check.sha256));

  // A database reached through a link is replaced where it really lives, and its -wal/-shm lie there too.
  fs::path live = canonical_or_none(db_path).value_or(db_path);

  BackupOrigin origin = TRY(read_backup_origin(image));

  RestoreOutcome outcome{marker.backup_path, std::nullopt, 0};
  LiveState state;
  if (path_exists(db_path)) {
    outcome.safety_copy = TRY(make_safety_copy(db_path, live));
    step(hook, RestoreStep::safety_copy_made);
    // Read from the copy, with its write-ahead log: opening the live files would already change them, and
    // a refused restore leaves them as they were.
    auto read = read_live_state(*outcome.safety_copy);
    if (read) {
      state = std::move(*read);
    } else {
      // An unreadable live database is what a restore is for: it goes on, with nothing to hand on.
      log::warn(kLogTarget, "geri yukleme: canli veritabani okunamadi ({}): {}", live.string(), read.error().chain());
    }
  }
  if (auto same = check_same_tenant(state.tenant_id, origin.tenant_id); !same) {
    // Nothing was replaced: the copy made for it goes too.
    if (outcome.safety_copy) {
      for (auto suffix : {"", "-wal", "-shm"}) remove_quietly(with_suffix(*outcome.safety_copy, suffix));
    }
    return fail(same.error());
  }

  TRY(replace_live(
      db_path, live, image, [&](const fs::path& restored) { return hand_on(restored, state, attempt, outcome); },
      hook));
  return outcome;
}

}  // namespace

Result<std::optional<RestoreOutcome>> apply_pending_restore(const fs::path& db_path, const fs::path& marker_path,
                                                            const RestoreStepHook& hook) {
  tidy_interrupted_restore(db_path);
  if (!path_exists(marker_path)) return std::optional<RestoreOutcome>();

  auto bytes = read_file(marker_path);
  if (!bytes)
    return fail(Error(fmt::format("geri yukleme isareti okunamadi: {}", marker_path.string()), bytes.error()));
  Result<PendingRestore> parsed = parse_marker(*bytes);

  // Kept until the restore is over, and after a failure until it is told (see the header).
  RestoreRecord record{new_uuid_string(), parsed ? std::optional(parsed->backup_path) : std::nullopt, std::nullopt};
  const fs::path record_file = record_path(marker_path);
  if (auto kept = write_restore_record(record_file, record); !kept)
    log::warn(kLogTarget, "geri yukleme kaydi yazilamadi ({}): {}", record_file.string(), kept.error().chain());
  // Gone before anything else is tried: whatever happens next, this restore is not tried again.
  remove_quietly(marker_path);
  step(hook, RestoreStep::record_written);

  auto done = restore_marked(db_path, parsed, record.attempt, hook);
  if (!done) {
    record.reason = done.error().chain();
    if (auto kept = write_restore_record(record_file, record); !kept)
      log::warn(kLogTarget, "geri yukleme kaydi yazilamadi ({}): {}", record_file.string(), kept.error().chain());
    return fail(std::move(done.error()));
  }
  // In place: the restored database holds its own notice.
  remove_quietly(record_file);
  return std::optional<RestoreOutcome>(std::move(*done));
}

Result<std::optional<std::string>> restore_report_unapplied(db::Db& db, const fs::path& marker_path) {
  const fs::path record_file = record_path(marker_path);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(record_file, ec))) return std::optional<std::string>();
  const RestoreRecord record = read_restore_record(record_file);

  std::string reason;
  if (record.reason) {
    reason = *record.reason;
  } else {
    // Stopped before it was over: either the restored file was already in place, and its notice names this
    // attempt, or nothing changed.
    auto notice = parse_json(meta_get(db, kRestoreNoticeKey).value_or(""));
    if (!record.attempt.empty() && notice && notice->is_object() && text_member(*notice, "attempt") == record.attempt) {
      remove_quietly(record_file);
      return std::optional<std::string>();
    }
    reason = std::string(kRestoreInterrupted);
  }

  Json notice = Json::object();
  notice["failed_at"] = now_store();
  notice["backup_path"] = record.backup_path ? Json(*record.backup_path) : Json(nullptr);
  notice["reason"] = reason;
  auto tx = TRY(db.begin());
  TRY(meta_set(db, kRestoreNoticeKey, to_text(notice)));
  TRY(audit_log_insert(db, kRestoreFailedAction, record.backup_path, std::nullopt, std::nullopt, std::nullopt,
                       fmt::format("geri yükleme yapılmadı: {}", reason), std::nullopt));
  TRY(tx.commit());
  remove_quietly(record_file);
  return std::optional<std::string>(std::move(reason));
}

std::span<const RevisionColumn> restore_revision_columns() {
  return kRevisionColumns;
}

}  // namespace morvika::pos
