#include "commands/day.hpp"

#include <fmt/format.h>

#include "commands/business_reports.hpp"
#include "commands/common.hpp"
#include "logging/log.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_close.hpp"
#include "pos/day/day_session.hpp"
#include "pos/fiscal/fiscal_export.hpp"
#include "pos/reports/eod_json.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/outbox.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika {

// One line of the banknote count as the page sends it: exactly [value, count].
template <>
struct JsonValue<pos::DenominationLine> {
  static constexpr std::string_view expected() { return "a tuple of size 2"; }
  template <class J>
  static Result<pos::DenominationLine> read(const J& v) {
    if (!v.is_array()) return std::unexpected(record_detail::invalid_type(v, expected()));
    if (v.size() != 2) {
      if (record_detail::staff_wording()) return fail(record_detail::staff_list_length(v.size(), 2));
      return fail("invalid length {}, expected {}", v.size(), expected());
    }
    return pos::DenominationLine{TRY(JsonValue<double>::read(v[0])), TRY(JsonValue<std::int64_t>::read(v[1]))};
  }
  static OJson write(const pos::DenominationLine& line) { return OJson::array({line.value, line.count}); }
};

}  // namespace morvika

namespace morvika::app {
namespace {

using pos::DaySession;
using pos::PinCheck;
using pos::PinQuery;

constexpr std::string_view kLogTarget = "zelvano_morvika::pos_commands::day";
constexpr std::int64_t kDayListDefault = 30;

Result<DaySession> day_open(AppContext& ctx, double opening_float, std::optional<std::string> note) {
  double amount = TRY(checked_lira(opening_float));
  if (amount < 0.0) return fail("acilis kasasi negatif olamaz");
  TRY(check_optional_text(TextField::note, note));

  auto db = app_db(ctx).lock();
  if (TRY(pos::day_current(*db))) return fail("zaten acik bir gun var — once mevcut gunu kapatin");
  TRY(pos::ensure_cashier_logged_in(*db));
  std::int64_t z_no = TRY(pos::day_next_z_no(*db));
  std::string opened_at = now_store();
  TRY(db->run("INSERT INTO day_sessions(z_no, opened_at, opening_float_cents, note) VALUES(?1, ?2, ?3, ?4)", z_no,
              opened_at, lira_to_kurus(amount), trimmed_nonblank(note)));
  std::int64_t id = db->last_insert_rowid();

  // The day is open from here on: the cloud may learn of it late, never stop the till opening.
  // The key travels in the body as with every other record: an opening sent again after a lost answer is
  // then known to the cloud as the same one.
  const std::string key = fmt::format("day-open:{}", id);
  Json payload{{"idempotency_key", key}, {"local_day_id", id}, {"opened_at", opened_at}, {"z_no", z_no}};
  if (auto queued = pos::outbox_enqueue(*db, "day", id, "day.open", to_text(payload), key); !queued) {
    log::warn(kLogTarget, "gün açılışı outbox'a yazılamadı (açılış etkilenmedi): {}", queued.error().chain());
  }
  return pos::day_get(*db, id);
}

Result<std::optional<DaySession>> day_current(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::day_current(*db);
}

Result<pos::BusinessClock> business_clock(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::business_clock(*db);
}

Result<std::vector<DaySession>> day_list(AppContext& ctx, std::optional<std::int64_t> limit) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM day_sessions WHERE closed_at IS NOT NULL ORDER BY id DESC LIMIT ?1", pos::kDaySessionColumns);
  auto db = app_db(ctx).lock();
  // A negative limit is SQLite's "no limit": the page asks for every closed day that way.
  auto st = TRY(db->query(sql, limit.value_or(kDayListDefault)));
  std::vector<DaySession> days;
  while (TRY(st.step())) days.push_back(pos::day_session_from_row(st));
  return days;
}

// After a close has committed: the fiscal export, then a backup, both in the background.
void after_close(AppContext& ctx) {
  spawn_fiscal_flush(ctx);
  if (ctx.background_backup) ctx.background_backup(ctx);
}

Status ensure_close_permission(db::Db& db) {
  return ensure_cashier_permission(db, "close_day", "gün kapatma");
}

Result<DaySession> day_close(AppContext& ctx, double counted_cash, std::optional<std::string> note,
                             std::optional<std::vector<pos::DenominationLine>> denominations,
                             std::optional<std::string> variance_reason, std::optional<std::string> approver_pin,
                             std::optional<double> counted_card, std::optional<double> counted_meal_card) {
  double counted = TRY(checked_lira(counted_cash));
  std::optional<double> card = TRY(checked_lira(counted_card));
  std::optional<double> meal_card = TRY(checked_lira(counted_meal_card));
  TRY(check_optional_text(TextField::note, note));
  TRY(check_optional_text(TextField::label, variance_reason));
  // An empty count is no count; the banknote total then replaces the amount typed in.
  std::optional<Result<pos::DenominationCount>> tally;
  if (denominations && !denominations->empty()) tally = pos::denomination_count(*denominations);

  auto closed = pos::with_pin_check(
      app_db(ctx), PinQuery::approval(approver_pin),
      [&](db::Db& db) -> Status {
        TRY(ensure_close_permission(db));
        if (tally && !*tally) return fail((*tally).error());
        if (!TRY(pos::day_current(db))) return fail("acik gun yok");
        return {};
      },
      [&](db::Db& db, const PinCheck& pin) -> Result<DaySession> {
        auto day = TRY(pos::day_current(db));
        if (!day) return fail("acik gun yok");
        pos::DayCloseCounts counts{.counted_card = card, .counted_meal_card = meal_card};
        double cash = counted;
        if (tally) {
          cash = (*tally)->total;
          counts.denominations_json = (*tally)->json;
        }
        auto settled = TRY(pos::day_close_variance(db, *day, cash, false, variance_reason, pin));
        return pos::day_close(db, note, false, settled.variance.reason, settled.variance.approved_by, cash, counts);
      });
  if (closed) after_close(ctx);
  return closed;
}

std::string carry_audit_text(std::int64_t open_checks, const pos::DayCloseVariance& settled) {
  if (!settled.variance.reason) return fmt::format("{} açık adisyon sonraki güne devredildi", open_checks);
  return fmt::format("{} açık adisyon sonraki güne devredildi (fark {:.2f} TL, gerekçe: {})", open_checks,
                     settled.difference, *settled.variance.reason);
}

// The terminals' totals typed on the day page go with a carry-over close as with any other: a Z of a
// carried day reconciles its card and meal-card takings too.
Result<DaySession> day_close_carry(AppContext& ctx, double counted_cash, std::optional<std::string> note,
                                   std::optional<std::string> approver_pin, std::optional<double> counted_card,
                                   std::optional<double> counted_meal_card) {
  double counted = TRY(checked_lira(counted_cash));
  std::optional<double> card = TRY(checked_lira(counted_card));
  std::optional<double> meal_card = TRY(checked_lira(counted_meal_card));
  TRY(check_optional_text(TextField::note, note));

  auto closed = pos::with_pin_check(
      app_db(ctx), PinQuery::approval(approver_pin), [&](db::Db& db) -> Status { return ensure_close_permission(db); },
      [&](db::Db& db, const PinCheck& pin) -> Result<DaySession> {
        std::optional<std::int64_t> approver = TRY(pos::ensure_manager_approval(db, pin));
        std::int64_t open_checks =
            TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM sessions WHERE status = 'open'")).value_or(0);
        auto day = TRY(pos::day_current(db));
        if (!day) return fail("acik gun yok — kapatilacak gun bulunamadi");
        // The note explains the difference when there is one.
        auto settled = TRY(pos::day_close_variance(db, *day, counted, true, note, pin));
        pos::DayCloseCounts counts{.counted_card = card, .counted_meal_card = meal_card};
        DaySession closed_day =
            TRY(pos::day_close(db, note, true, settled.variance.reason, settled.variance.approved_by, counted, counts));

        auto audited = pos::audit_log_insert(db, "day_close_carry", std::nullopt, closed_day.id,
                                             fmt::format("Z-{}", closed_day.z_no),
                                             carry_audit_text(open_checks, settled), note, approver);
        if (!audited) {
          log::warn(kLogTarget, "{} audit_log yazılamadı: {}",
                    settled.variance.reason ? "day_close_carry (varyans)" : "day_close_carry", audited.error().chain());
        }
        return pos::day_get(db, closed_day.id);
      });
  if (closed) after_close(ctx);
  return closed;
}

Result<OJson> day_report(AppContext& ctx, std::optional<std::int64_t> day_session_id) {
  auto db = app_db(ctx).lock();
  TRY(ensure_report_access(*db));
  DaySession day = TRY(reported_day(*db, day_session_id));
  pos::EndOfDayReport report = TRY(pos::z_report_get(*db, day));
  // A closed day shows its frozen report, except the movements, which are summed as they stand now; the
  // figure is only shown, so a failing sum shows 0.
  std::optional<std::string_view> end;
  if (day.closed_at) end = *day.closed_at;
  report.cash_movements_net = pos::cash_movements_net_in_range(*db, day.opened_at, end).value_or(0.0);
  return pos::end_of_day_report_value(report);
}

Result<pos::FiscalCounts> fiscal_counts(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::fiscal_event_counts(*db);
}

// The export takes the lock only to read and to mark its rows, never while it writes a file (a stuck file
// must not freeze the till); the count after it shows what this run left.
Result<pos::FiscalCounts> fiscal_flush(AppContext& ctx) {
  TRY(pos::fiscal_export_pending(app_db(ctx)));
  auto db = app_db(ctx).lock();
  return pos::fiscal_event_counts(*db);
}

}  // namespace

Result<DaySession> reported_day(db::Db& db, std::optional<std::int64_t> day_session_id) {
  if (day_session_id) return pos::day_get(db, *day_session_id);
  auto open = TRY(pos::day_current(db));
  if (!open) return fail("Acik gun yok");
  return std::move(*open);
}

void register_day_commands(CommandTable& table) {
  table.bind("pos_day_open", day_open);
  table.bind("pos_day_current", day_current);
  table.bind("pos_tenant_clock", business_clock);
  table.bind("pos_day_list", day_list);
  table.bind("pos_day_close", day_close);
  table.bind("pos_day_close_carry", day_close_carry);
  table.bind("pos_day_report", day_report);
  table.bind("pos_fiscal_counts", fiscal_counts);
  table.bind("pos_fiscal_flush", fiscal_flush);
  register_day_print_commands(table);
  register_day_refund_commands(table);
}

}  // namespace morvika::app
