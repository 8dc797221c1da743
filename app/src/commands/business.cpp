/*
 * Serves the commands on the businesses that share the device. Reads lock the database and answer
 * at once. The writing commands log the call, pass guard_manager and then write, all under one
 * lock; create and update also log how they ended. Resolving conflicts differs: it works in
 * separate lock scopes, so that the sync between them runs with the database free.
 */
#include "commands/business.hpp"

#include "commands/common.hpp"
#include "logging/log.hpp"
#include "pos/business/business.hpp"
#include "pos/business/business_admin.hpp"
#include "pos/business/conflicts.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using pos::Business;
using pos::BusinessConflict;

constexpr std::string_view kLogTarget = "zelvano_morvika::pos_commands::business";

// Drops the line when the level is off for this target. The message and fields are built by the
// caller before that test, so their formatting is paid for either way.
void log_event(log::Level level, std::string message, std::vector<log::Field> fields = {}) {
  if (log::enabled(level, kLogTarget)) log::write(level, kLogTarget, std::move(message), std::move(fields));
}

// The manager guard of the writing commands; a refusal is logged under the command's name.
Status guard_manager(db::Db& db, std::string_view command) {
  // The refusal is logged and also returned, so the caller must still wrap this in TRY to stop
  // before its write.
  auto allowed = pos::ensure_manager(db);
  if (!allowed)
    log_event(log::Level::warn,
              fmt::format("{} REDDEDİLDİ (yetki): {}", command, quote_for_log(allowed.error().chain())));
  return allowed;
}

// The outcome of create and update, logged under the command's name.
Result<Business> logged_outcome(std::string_view command, Result<Business> outcome) {
  // Passes the outcome through unchanged, so it can wrap the pos call in a return statement.
  // Success logs just the id, failure the whole error chain.
  if (outcome) {
    log_event(log::Level::info, fmt::format("{} OK", command), {{"id", std::to_string(outcome->id)}});
  } else {
    log_event(log::Level::warn, fmt::format("{} HATA: {}", command, quote_for_log(outcome.error().chain())));
  }
  return outcome;
}

Result<std::vector<Business>> business_list(AppContext& ctx, std::optional<bool> include_inactive) {
  auto db = app_db(ctx).lock();
  auto all = TRY(pos::business_list(*db));
  // An absent flag counts as false, so a caller that says nothing gets the active businesses
  // alone.
  if (include_inactive.value_or(false)) return all;
  std::erase_if(all, [](const Business& b) { return !b.is_active; });
  return all;
}

Result<bool> business_is_multi(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  // Inactive businesses do not count: two businesses with one switched off give 1 and answer
  // false, two active ones answer true.
  return pos::business_active_count(*db) >= 2;
}

Result<Business> business_create(AppContext& ctx, std::string name, std::string short_code, std::string color) {
  constexpr std::string_view kCommand = "pos_business_create";
  auto db = app_db(ctx).lock();
  // Logged before the guard, so that a refused attempt also leaves a record of what was asked for.
  log_event(
      log::Level::info, fmt::format("{} çağrıldı", kCommand),
      {{"name", quote_for_log(name)}, {"short_code", quote_for_log(short_code)}, {"color", quote_for_log(color)}});
  TRY(guard_manager(*db, kCommand));
  return logged_outcome(kCommand, pos::business_create(*db, name, short_code, color));
}

Result<Business> business_update(AppContext& ctx, std::int64_t id, std::string name, std::string short_code,
                                 std::string color, bool is_active) {
  constexpr std::string_view kCommand = "pos_business_update";
  auto db = app_db(ctx).lock();
  log_event(log::Level::info, fmt::format("{} çağrıldı", kCommand),
            {{"id", std::to_string(id)},
             {"name", quote_for_log(name)},
             {"short_code", quote_for_log(short_code)},
             {"is_active", is_active ? "true" : "false"}});
  TRY(guard_manager(*db, kCommand));
  return logged_outcome(kCommand, pos::business_update(*db, id, name, short_code, color, is_active));
}

Result<Business> business_set_printer(AppContext& ctx, std::int64_t id, std::optional<std::string> target) {
  constexpr std::string_view kCommand = "pos_business_set_printer";
  auto db = app_db(ctx).lock();
  // An absent target is logged as a bare null and a given one goes through quote_for_log, which
  // keeps the two cases apart in the log.
  log_event(log::Level::info, fmt::format("{} çağrıldı", kCommand),
            {{"id", std::to_string(id)}, {"target", target ? quote_for_log(*target) : std::string("null")}});
  TRY(guard_manager(*db, kCommand));
  // The view borrows from target, which lives until the return. The result is not passed through
  // logged_outcome, so a failed write here reaches the caller without a log line of its own.
  return pos::business_set_printer(*db, id, target ? std::optional<std::string_view>(*target) : std::nullopt);
}

Result<std::vector<BusinessConflict>> business_conflict_status(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::business_conflicts_load(*db);
}

// Forces one business sync, which asks the cloud again and rewrites the record from its answer, then
// answers what is left. The database lock is released while the sync talks to the cloud.
Result<std::vector<BusinessConflict>> business_conflict_resolve(AppContext& ctx) {
  config::Config config = agent_config_or_default(ctx);
  {
    // The inner block ends the lock before the sync starts, since the sync is given the database
    // itself and not this locked handle. If the mark cannot be written, TRY returns here and no
    // sync is tried.
    auto db = app_db(ctx).lock();
    // The sync skips an unchanged list for a minute after its last run; "0" makes this run due.
    TRY(pos::meta_set(*db, pos::kBusinessesPulledAtKey, "0"));
  }
  // Starts as a failure, so that a device without a configured cloud takes the same logging path
  // as a sync that failed.
  Status synced = fail("bulut bağlantısı yapılandırılmamış");
  if (config::is_cloud_configured(config)) {
    // The sync hook may be unset in the context; calling it unchecked would fail, so its absence
    // becomes an ordinary error text.
    synced = ctx.sync_businesses ? ctx.sync_businesses(app_db(ctx), config)
                                 : Status(fail("işletme senkronu bu kurulumda yok"));
  }
  // A failed sync is logged and does not fail the command. The caller then gets the conflicts as
  // they are stored, so a list that is not empty can also mean that the cloud was never asked.
  if (!synced)
    log_event(log::Level::warn,
              fmt::format("cakisma cozumu icin senkron denemesi basarisiz: {}", quote_for_log(synced.error().chain())));
  auto db = app_db(ctx).lock();
  return pos::business_conflicts_load(*db);
}

}  // namespace

// The kCommand texts in create, update and set_printer repeat the names bound here. Change both
// together, or the log will name a command that the table does not have.
void register_business_commands(CommandTable& table) {
  table.bind("pos_business_list", business_list);
  table.bind("pos_business_is_multi", business_is_multi);
  table.bind("pos_business_create", business_create);
  table.bind("pos_business_update", business_update);
  table.bind("pos_business_set_printer", business_set_printer);
  table.bind("pos_business_conflict_status", business_conflict_status);
  table.bind("pos_business_conflict_resolve", business_conflict_resolve);
}

}  // namespace morvika::app
