/*
 * Keeps one tenant's data from mixing with another's. check_tenant_change compares the tenant id
 * and epoch of a server answer with those in `meta`: a match resets that value's counter, a
 * difference is counted by count_sighting. Once enough differing answers have come in a row,
 * purge_tenant_data empties the local tables and the new identity is stored. Counters, armed flag
 * and error text live in `meta`, so a confirmation under way survives a restart.
 */
#include "pos/store/tenant.hpp"

#include <array>
#include <limits>
#include <string>

#include "logging/log.hpp"
#include "pos/store/meta.hpp"
#include "util/ids.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::store";

constexpr std::string_view kTenantPending = "tenant_purge_pending";
constexpr std::string_view kEpochPending = "tenant_epoch_purge_pending";
// Shared by both counters: "1" while a difference is being confirmed, "0" after a reset or once
// the confirmation is complete.
constexpr std::string_view kArmed = "tenant_purge_pending_armed";

// Every table of the tenant's data, children before parents.
constexpr std::array<std::string_view, 38> kPurgeStatements = {
    "DELETE FROM menu_item_modifier_groups",
    "DELETE FROM menu_item_bundles",
    "DELETE FROM menu_items",
    "DELETE FROM deleted_menu_items",
    "DELETE FROM menu_categories",
    "DELETE FROM menu_modifier_groups",
    "DELETE FROM menu_modifiers",
    "DELETE FROM campaigns",
    "DELETE FROM stock_movements",
    "DELETE FROM recipes",
    "DELETE FROM stock_items",
    "DELETE FROM order_items",
    "DELETE FROM orders",
    "DELETE FROM session_remote_items",
    "DELETE FROM session_payments",
    "DELETE FROM sessions",
    "DELETE FROM ar_transactions",
    "DELETE FROM ar_accounts",
    "DELETE FROM loyalty_cache",
    "DELETE FROM refunds",
    "DELETE FROM cross_day_refunds",
    "DELETE FROM counter_sale_corrections",
    "DELETE FROM fiscal_events",
    "DELETE FROM cash_movements",
    "DELETE FROM drawer_events",
    "DELETE FROM shifts",
    "DELETE FROM day_sessions",
    "DELETE FROM print_log",
    "DELETE FROM pos_audit_log",
    "DELETE FROM staff",
    "DELETE FROM tables",
    "DELETE FROM remote_orders",
    "DELETE FROM expenses",
    "DELETE FROM cart_drafts",
    "DELETE FROM payment_intent_legs",
    "DELETE FROM payment_intents",
    "DELETE FROM sync_queue",
    "DELETE FROM sync_acks",
};

std::optional<std::int64_t> stored_i64(db::Db& db, std::string_view key) {
  return parse_opt_i64(meta_get(db, key));
}

Status write_i64(db::Db& db, std::string_view key, std::int64_t v) {
  return meta_set(db, key, std::to_string(v));
}

Status delete_meta(db::Db& db, std::string_view key) {
  return db.run("DELETE FROM meta WHERE key = ?1", key);
}

// What the caller stores once the confirmed change has purged the old data.
using AfterPurge = Status (*)(db::Db& db, std::int64_t tenant, std::int64_t epoch);

struct Sighting {
  std::string_view counter_key;
  std::string_view what;  // "tenant_id" or "tenant_epoch", the head of the log texts
  std::int64_t stored;
  std::int64_t seen;
};

// Counts one answer that names another tenant or epoch; the third in a row purges. Returns whether it did.
Result<bool> count_sighting(db::Db& db, const Sighting& s, AfterPurge after, std::int64_t tenant, std::int64_t epoch) {
  auto previous = stored_i64(db, s.counter_key);
  // A missing or unreadable counter starts at 1, as does one at the maximum, which could not be
  // incremented without overflow. A stored "1" gives 2 and waits; a stored "2" gives 3 and purges.
  std::int64_t n = previous && *previous < std::numeric_limits<std::int64_t>::max() ? *previous + 1 : 1;
  if (n < kTenantConfirmations) {
    TRY(write_i64(db, s.counter_key, n));
    TRY(meta_set(db, kArmed, "1"));
    TRY(tenant_check_error_set(db, n));
    log::warn(kLogTarget, "{} farkli goruldu ({} -> {}) — purge oncesi dogrulama {}/3, push askida", s.what, s.stored,
              s.seen, n);
    return false;
  }
  // The counters go back to idle before the purge: should it fail, the next differing answer starts the
  // confirmation again instead of purging at once.
  TRY(meta_set(db, s.counter_key, "0"));
  TRY(meta_set(db, kArmed, "0"));
  TRY(tenant_check_error_clear(db));
  log::warn(kLogTarget, "{} degisti ({} -> {}): 3 ardışık yanıt — yerel tenant verisi purge ediliyor", s.what, s.stored,
            s.seen);
  TRY(purge_tenant_data(db));
  // The new identity is stored only after the purge has succeeded. If the purge fails, the old one
  // stays, so later answers still differ and are counted again.
  TRY(after(db, tenant, epoch));
  return true;
}

Status adopt_tenant_and_epoch(db::Db& db, std::int64_t tenant, std::int64_t epoch) {
  TRY(tenant_id_set(db, tenant));
  return tenant_epoch_set(db, epoch);
}

// The tenant parameter is unused and only there to fit AfterPurge; the epoch path passes 0 for it.
Status adopt_epoch(db::Db& db, std::int64_t, std::int64_t epoch) {
  return tenant_epoch_set(db, epoch);
}

}  // namespace

// Accepts a number or a numeric string: 3 and "3" both give 3. A missing field, a fraction, an
// out-of-range number or anything below 2 gives 1.
std::int64_t reply_tenant_epoch(const Json& reply) {
  std::optional<std::int64_t> epoch;
  if (reply.is_object()) {
    auto it = reply.find("tenant_epoch");
    if (it != reply.end()) {
      // Tested before is_number_integer, which is true for unsigned values as well and would skip
      // the range check.
      if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          epoch = static_cast<std::int64_t>(u);
        }
      } else if (it->is_number_integer()) {
        epoch = it->get<std::int64_t>();
      } else if (it->is_string()) {
        epoch = parse_i64_strict(it->get_ref<const std::string&>());
      }
    }
  }
  return epoch && *epoch >= 2 ? *epoch : 1;
}

// Returns true only when this call purged the local data.
Result<bool> check_tenant_change(db::Db& db, std::optional<std::int64_t> server_tenant_id, std::int64_t server_epoch) {
  // An answer without a tenant id neither advances nor resets the tenant counter; only its epoch
  // is compared.
  if (server_tenant_id) {
    std::int64_t seen = *server_tenant_id;
    auto stored = tenant_id_get(db);
    // With no usable stored id there is nothing to compare, so the id is adopted without a purge
    // and the epoch check follows.
    if (!stored) {
      TRY(tenant_id_set(db, seen));
    } else if (*stored == seen) {
      // This also clears the shared armed flag and the error text, even while an epoch change is
      // being confirmed. If the epoch still differs, count_sighting sets both again in this same
      // call.
      TRY(tenant_pending_reset(db, kTenantPending));
    } else {
      // A new tenant brings its own epoch: this answer's epoch is adopted with it, not compared.
      return count_sighting(db, {kTenantPending, "tenant_id", *stored, seen}, adopt_tenant_and_epoch, seen,
                            server_epoch);
    }
  }

  auto stored_epoch = stored_i64(db, "tenant_epoch");
  if (!stored_epoch) {
    TRY(tenant_epoch_set(db, server_epoch));
    return false;
  }
  if (*stored_epoch == server_epoch) {
    TRY(tenant_pending_reset(db, kEpochPending));
    return false;
  }
  return count_sighting(db, {kEpochPending, "tenant_epoch", *stored_epoch, server_epoch}, adopt_epoch, 0, server_epoch);
}

// Deletes, cursor resets and the business reset share one transaction, and a failing step returns
// before the commit. The stored tenant id and epoch are left to the caller.
Status purge_tenant_data(db::Db& db) {
  auto tx = TRY(db.begin());

  auto unsent = db.query_value<std::int64_t>("SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL");
  // A failed count reads as 0 and only silences the warning; the rows are deleted either way.
  std::int64_t unpushed = unsent && *unsent ? **unsent : 0;
  if (unpushed > 0 && log::enabled(log::Level::warn, kLogTarget)) {
    log::write(log::Level::warn, kLogTarget,
               fmt::format("tenant purge: {} gonderilmemis outbox kaydi siliniyor (capraz-tenant sizinti onlemi; bu "
                           "mutasyonlar KALICI kaybolur)",
                           unpushed),
               {{"unpushed", std::to_string(unpushed)}});
  }

  // The list includes sync_queue, so unsent mutations of the old tenant are dropped and not pushed
  // to the new one. A new table with tenant data must be added to it.
  for (std::string_view sql : kPurgeStatements) TRY(db.run(sql));

  // These positions belong to the rows just deleted; kept, they would point past data the emptied
  // tables no longer hold.
  for (std::string_view cursor : {"menu_cursor", "stock_cursor", "ar_cursor"}) TRY(meta_set(db, cursor, "0"));
  TRY(db.run("DELETE FROM meta WHERE key = 'menu_synced_at'"));
  TRY(db.run("DELETE FROM meta WHERE key = 'remote_orders_cursor'"));
  TRY(db.run("DELETE FROM meta WHERE key = 'expenses_pushed_id'"));
  // Readers treat a deleted key as unset: cap_multi_staff, for example, counts as granted until it
  // is written again.
  for (std::string_view key : {"expenses_last_pushed_at", "expenses_skipped_uids", "cap_discount", "cap_void",
                               "cap_multi_staff", "vat_discount_method"}) {
    TRY(delete_meta(db, key));
  }
  TRY(db.run("DELETE FROM meta WHERE key = 'tenant_timezone'"));

  // Business 1 is kept but reset, without a server id and with a fresh uid, so it carries no
  // identity of the old tenant. The values bind by number: ?1 is the time and ?2 the uid, though
  // ?2 stands first in the text.
  TRY(db.run("DELETE FROM businesses WHERE id <> 1"));
  TRY(
      db.run("UPDATE businesses\n"
             "            SET name = 'İşletme 1', short_code = 'A', color = '#C2612D',\n"
             "                is_active = 1, sort_order = 0, server_id = NULL,\n"
             "                uid = ?2, updated_at = ?1\n"
             "          WHERE id = 1",
             now_store(), store_new_uuid()));
  for (std::string_view key : {"businesses_pushed_sig", "businesses_pulled_at"}) TRY(delete_meta(db, key));

  return tx.commit();
}

std::optional<std::int64_t> tenant_id_get(db::Db& db) {
  return stored_i64(db, "tenant_id");
}

Status tenant_id_set(db::Db& db, std::int64_t id) {
  return write_i64(db, "tenant_id", id);
}

Status tenant_epoch_set(db::Db& db, std::int64_t epoch) {
  return write_i64(db, "tenant_epoch", epoch);
}

// Without a stored epoch, the next check that reaches the epoch adopts the server's without
// confirmation or purge.
Status tenant_epoch_clear(db::Db& db) {
  return db.run("DELETE FROM meta WHERE key = 'tenant_epoch'");
}

Status tenant_check_error_set(db::Db& db, std::int64_t count) {
  TRY(meta_set(db, "last_error", fmt::format("işletme kimliği değişti gibi görünüyor — doğrulanıyor ({}/3)", count)));
  return meta_set(db, "last_error_code", "tenant_check");
}

Status tenant_check_error_clear(db::Db& db) {
  // The error slot is shared, so only an error carrying this check's code is cleared. The code
  // goes last: if clearing the text fails, the next call still recognises the error as its own.
  if (meta_get(db, "last_error_code") != "tenant_check") return {};
  TRY(meta_set(db, "last_error", ""));
  return meta_set(db, "last_error_code", "");
}

Status tenant_pending_reset(db::Db& db, std::string_view counter_key) {
  auto counter = meta_get(db, counter_key);
  // Writes only on a change, so the usual matching answer costs reads alone; a missing counter
  // stays missing.
  if (counter && *counter != "0") TRY(meta_set(db, counter_key, "0"));
  if (meta_get(db, kArmed) == "1") {
    TRY(meta_set(db, kArmed, "0"));
    TRY(tenant_check_error_clear(db));
  }
  return {};
}

}  // namespace morvika::pos
