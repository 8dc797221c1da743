/*
 * Exchanges the device's list of businesses with the cloud. One round reads the list under the
 * lock, posts it with the lock released, then writes the cloud's list into the local table, logs
 * the refused entries and records the conflicts. The signature of the sent list is stored last. It
 * lets later rounds skip an unchanged list until the resend interval has passed, and its presence
 * tells that this device has completed an exchange before.
 */
#include "pos/sync/business_sync.hpp"

#include <chrono>

#include "logging/log.hpp"
#include "pos/business/business.hpp"
#include "pos/business/conflicts.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/cloud_request.hpp"
#include "util/input_check.hpp"
#include "util/json_lenient.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";
constexpr std::string_view kPath = "/api/v1/pos/businesses/sync";
constexpr std::int64_t kResendAfterSeconds = 60;
// A new business takes the cloud's number as its id and its place in the list.
constexpr std::string_view kInsertBusiness =
    "INSERT INTO businesses(id, uid, name, short_code, color, is_active, sort_order, updated_at) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?1, ?7)";
// Unlike an update found by uid, this one replaces the uid of the row; the id and the place in the
// list stay.
constexpr std::string_view kRekeyBusiness =
    "UPDATE businesses SET uid=?2, name=?3, short_code=?4, color=?5, is_active=?6, updated_at=?7 WHERE id=?1";

void log_fields(log::Level level, std::string message, std::vector<log::Field> fields) {
  if (log::enabled(level, kLogTarget)) log::write(level, kLogTarget, std::move(message), std::move(fields));
}

Json request_body(const std::vector<Business>& businesses) {
  Json list = Json::array();
  for (const Business& b : businesses)
    list.push_back({{"uid", b.uid},
                    {"device_local_id", b.id},
                    {"name", b.name},
                    {"short_code", b.short_code},
                    {"color", b.color},
                    {"is_active", b.is_active}});
  return Json{{"businesses", std::move(list)}};
}

// What goes out, and whether it must: nothing when the list is empty or unreadable, or when it is unchanged
// since the last exchange and not due again.
struct Outgoing {
  Json body;
  std::string signature;
};

// The lock lives only as long as this call: the caller gets the finished body and signature and
// sends them without holding the database.
Result<std::optional<Outgoing>> prepare(const db::SharedDb& shared) {
  auto db = shared.lock();
  auto businesses = business_list(*db);
  if (!businesses || businesses->empty()) return std::optional<Outgoing>();
  Outgoing out{request_body(*businesses), business_list_signature(*businesses)};
  // The order of the two tests matters: `businesses_pull_due` stores the current time when it says
  // yes, so it is asked only when the signature is unchanged. A changed list goes out at once and
  // leaves that time alone.
  if (meta_get(*db, kBusinessesPushedSigKey) == out.signature && !TRY(businesses_pull_due(*db)))
    return std::optional<Outgoing>();
  return std::optional<Outgoing>(std::move(out));
}

std::string trimmed_text(const Json& entry, std::string_view key) {
  return std::string(trim_ws(json_get_str(entry, key)));
}

// One entry of the cloud's list; false when nothing was written.
Result<bool> apply_entry(db::Db& db, const Json& entry, bool virgin, const std::string& at) {
  const Json* uid_value = json_member(entry, "uid");
  if (uid_value == nullptr || !uid_value->is_string() || uid_value->get_ref<const std::string&>().empty()) return false;
  const std::string uid = uid_value->get<std::string>();
  auto number = json_as_i64(json_member(entry, "device_local_id"));
  std::string name = trimmed_text(entry, "name");
  std::string short_code = trimmed_text(entry, "short_code");
  if (!number || *number < 1 || name.empty() || short_code.empty()) return false;
  // Colour and state are optional: a colour that is missing or not text becomes "#888888", and
  // only an explicit false makes the business inactive.
  const Json* color_value = json_member(entry, "color");
  std::string color = color_value != nullptr && color_value->is_string() ? color_value->get<std::string>() : "#888888";
  const Json* active_value = json_member(entry, "is_active");
  int active = active_value == nullptr || !active_value->is_boolean() || active_value->get<bool>() ? 1 : 0;

  // The uid is tried before the number. A business already known by uid keeps its local id even
  // when the entry names another `device_local_id`, so rows that refer to that id stay with it.
  if (auto by_uid = TRY(db.query_value<std::int64_t>("SELECT id FROM businesses WHERE uid = ?1", uid))) {
    TRY(db.run("UPDATE businesses SET name=?2, short_code=?3, color=?4, is_active=?5, updated_at=?6 WHERE id=?1",
               *by_uid, name, short_code, color, active, at));
    return true;
  }
  // Two levels of optional: an empty outer one means that no row has this number, an empty inner
  // one that the row exists without a uid. Only the first case may insert.
  auto holder = TRY(db.query_value<std::optional<std::string>>("SELECT uid FROM businesses WHERE id = ?1", *number));
  if (!holder) {
    TRY(db.run(kInsertBusiness, *number, uid, name, short_code, color, active, at));
    return true;
  }
  if (virgin) {
    // Nothing of this device has reached the cloud yet: its business of that number becomes the cloud's.
    TRY(db.run(kRekeyBusiness, *number, uid, name, short_code, color, active, at));
    return true;
  }
  log_fields(log::Level::warn,
             "isletme numarasi yerelde BASKA bir kimlige ait — bu cihaz kendi isletmelerini push etmis, bulut kaydi "
             "uygulanmadi",
             {{"uid", quote_for_log(uid)},
              {"no", std::to_string(*number)},
              {"sahip_uid", quote_for_log(holder->value_or(""))}});
  return false;
}

void apply_cloud_list(db::Db& db, const Json& list) {
  // Read once, before the loop. The key is written only at the end of a completed exchange, so the
  // answer is the same for every entry of this list.
  const bool virgin = !meta_get(db, kBusinessesPushedSigKey).has_value();
  const std::string at = now_store();
  std::int64_t applied = 0;
  for (const Json& entry : list) {
    auto written = apply_entry(db, entry, virgin, at);
    if (!written) {
      // A database error stops the loop here and is logged, not returned; the entries written
      // before it are still counted below.
      log::warn(kLogTarget, "bulut isletme listesi uygulanamadi: {}", written.error().chain());
      break;
    }
    if (*written) ++applied;
  }
  if (applied > 0)
    log_fields(log::Level::info, "buluttan isletme listesi uygulandi",
               {{"n", std::to_string(applied)}, {"virgin", virgin ? "true" : "false"}});
}

void log_refusals(const Json& skipped) {
  // One entry refused because its number is taken is enough to choose the collision text for the
  // whole list.
  bool taken = false;
  for (const Json& entry : skipped) taken = taken || json_get_str(entry, "reason") == "device_local_id_taken";
  if (taken) {
    log::warn(kLogTarget,
              "isletme senkronu: {} kayit REDDEDILDI -> {} | NUMARA CAKISMASI: bu tenant'ta BASKA bir cihaz ayni "
              "isletme numarasini KENDI isletmesi icin tutuyor. Bu cihazin satislari bulut raporunda YANLIS "
              "isletmeye yazilabilir — cihazlardan biri yeniden provizyonlanmali (fabrika ayari) ki bulut listesini "
              "numaralariyla devralsin.",
              skipped.size(), to_text(skipped));
  } else {
    log::warn(kLogTarget,
              "isletme senkronu: sunucu {} kaydi REDDETTI -> {} | bulut panelinde bu isletmeler adsiz gorunur; "
              "Ayarlar > Isletmeler'de ad/kisa kod duzeltilmeli",
              skipped.size(), to_text(skipped));
  }
}

}  // namespace

// One text for the whole list, in the order given, such as
// "u1:1:Ana:AN:#888888:1|u2:2:Bar:BR:#888888:0". A change of order changes it as much as a change
// of any field, and either makes the list count as unsent.
std::string business_list_signature(const std::vector<Business>& businesses) {
  std::string out;
  for (const Business& b : businesses) {
    if (!out.empty()) out.push_back('|');
    out += fmt::format("{}:{}:{}:{}:{}:{}", b.uid, b.id, b.name, b.short_code, b.color, b.is_active ? "1" : "0");
  }
  return out;
}

// With 1000 stored, a call at 1059 gives false and one at 1060 gives true and stores 1060. A
// missing or unreadable time counts as 0, which makes the list due at once; a stored time ahead of
// the clock counts as no time passed.
Result<bool> businesses_pull_due(db::Db& db) {
  std::int64_t last = 0;
  if (auto stored = meta_get(db, kBusinessesPulledAtKey)) {
    std::string_view text = *stored;
    if (text.starts_with('+')) text.remove_prefix(1);
    // One leading plus sign was removed above; a sign still there makes the text unreadable, so
    // "+5" reads as 5 but "+-5" and "-5" as 0.
    auto parsed = text.starts_with('-') || text.starts_with('+') ? std::nullopt : parse_i64_strict(text);
    last = parsed.value_or(0);
  }
  const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  if (std::max<std::int64_t>(now_s - last, 0) < kResendAfterSeconds) return false;
  // Stored before anything is sent: it marks the attempt, not a successful exchange.
  TRY(meta_set(db, kBusinessesPulledAtKey, std::to_string(now_s)));
  return true;
}

Status sync_businesses(const db::SharedDb& shared, const config::Config& config) {
  auto client = http_client_sync();
  return sync_businesses(shared, config, *client);
}

Status sync_businesses(const db::SharedDb& shared, const config::Config& config, HttpClient& client) {
  if (!config::is_cloud_configured(config)) return {};
  auto outgoing = TRY(prepare(shared));
  if (!outgoing) return {};

  HttpResponse res = TRY(cloud_post(client, config, kPath, outgoing->body));
  // Ends the step without an error and without storing the signature, so the next round still
  // treats a changed list as unsent.
  if (res.status == 404) return {};
  if (!res.ok()) return fail("isletme senkron hatasi: HTTP {}", res.status);
  // Without a readable answer nothing is known about the conflicts: the record and the signature stay, and
  // the list goes out again next cycle.
  Json answer = TRY(parse_cloud_object(res));

  if (const Json* list = json_member(answer, "businesses"); list != nullptr && list->is_array()) {
    // Held for this block only: the refusals are logged without the lock, and it is taken again
    // for the last writes.
    auto db = shared.lock();
    apply_cloud_list(*db, *list);
  }
  if (const Json* skipped = json_member(answer, "skipped");
      skipped != nullptr && skipped->is_array() && !skipped->empty())
    log_refusals(*skipped);
  auto db = shared.lock();
  TRY(business_conflicts_record(*db, answer));
  // This is the signature of the list as it was sent, not as it reads now. If the cloud's entries
  // or a local edit changed the table meanwhile, the next round sees a difference and sends the
  // list again. Storing it also ends the state in which the cloud may take over a local number, so
  // it comes after the cloud's list was applied and the conflicts were recorded.
  return meta_set(*db, kBusinessesPushedSigKey, outgoing->signature);
}

}  // namespace morvika::pos
