#include "commands/backup.hpp"

#include "background/backup_tasks.hpp"
#include "commands/common.hpp"
#include "config/paths.hpp"
#include "pos/backup/backup.hpp"
#include "pos/backup/restore.hpp"
#include "pos/day/day_session.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/tenant.hpp"
#include "util/file.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using pos::BackupCheck;
using pos::BackupInfo;
using pos::PendingRestore;

constexpr std::uint64_t kShareImageMaxBytes = 10 * 1024 * 1024;
constexpr std::string_view kShareImageDefaultName = "gun-sonu.png";

Status ensure_admin(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return ensure_cashier_admin(*db);
}

Result<BackupInfo> backup_now(AppContext& ctx) {
  TRY(ensure_admin(ctx));
  BackupInfo info = TRY(pos::create_backup(app_db(ctx)));
  spawn_backup_upload(ctx, info.path);
  return info;
}

// A name of the four-part form that is no minute of the machine's clock reads "2025-03-07 14:05" as it
// stands; a name copied in by hand shows its middle part as it is.
std::string listed_created_at(std::string_view file_name) {
  std::string_view middle = file_name;
  if (middle.starts_with(pos::kBackupPrefix)) middle.remove_prefix(pos::kBackupPrefix.size());
  if (middle.ends_with(".db")) middle.remove_suffix(3);
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dash = middle.find('-', start);
    parts.push_back(middle.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 4 || parts[3].size() != 4) return std::string(middle);
  // The time part must split into two whole characters on each side to read as hours and minutes.
  std::string_view hhmm = parts[3];
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (continuation(hhmm[2])) return std::string(middle);
  return fmt::format("{}-{}-{} {}:{}", parts[0], parts[1], parts[2], hhmm.substr(0, 2), hhmm.substr(2, 2));
}

Result<std::vector<BackupInfo>> list_backups(AppContext& ctx) {
  TRY(ensure_admin(ctx));
  fs::path dir = config::backups_dir();
  std::error_code ec;
  if (!fs::exists(dir, ec)) return std::vector<BackupInfo>{};
  std::vector<fs::path> files = TRY(pos::list_backup_files(dir));
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return pos::backup_older(b, a); });
  std::vector<BackupInfo> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    BackupInfo info;
    info.path = f.string();
    // The instant the name stands for: the page shows it on the tenant's clock, as it shows the last backup's.
    const std::string name = f.filename().string();
    info.created_at = pos::backup_name_time(name).value_or(listed_created_at(name));
    std::error_code size_ec;
    auto size = fs::file_size(f, size_ec);
    info.size_bytes = size_ec ? 0 : size;
    // The digest kept when the backup was made, not the file's digest now: verifying the file against it
    // shows a backup edited since.
    info.sha256 = pos::kept_backup_sha256(f);
    out.push_back(std::move(info));
  }
  return out;
}

Result<BackupCheck> verify_backup(AppContext& ctx, std::string path, std::optional<std::string> expected_sha256) {
  TRY(ensure_admin(ctx));
  fs::path canonical = TRY(ensure_allowed_backup_path(ctx, path));
  return pos::verify_backup_file(canonical, expected_sha256);
}

// The unsent (and not dead) outbox rows that the backup does not hold: what a restore of it loses. Rows
// queued before the backup was taken are in it and are sent after the restore.
Result<std::int64_t> count_rows_lost_to(db::Db& db, const pos::BackupOrigin& backup) {
  auto st = TRY(db.query("SELECT idempotency_key FROM sync_queue WHERE synced_at IS NULL AND attempts < ?1",
                         pos::OUTBOX_DEAD_ATTEMPTS));
  std::int64_t lost = 0;
  while (TRY(st.step())) {
    if (!std::binary_search(backup.outbox_keys.begin(), backup.outbox_keys.end(), st.get_text_view(0))) ++lost;
  }
  return lost;
}

// "; yedekte olmayan: 2 satış, 495,00 TL; bulut bunları tutuyor", empty when the backup lacks nothing. The
// cloud holds what was sent: all of it when nothing unsent is lost.
std::string lacking_clause(const pos::RestoreGap& lacking, std::int64_t unsent_lost) {
  if (lacking.empty()) return {};
  return fmt::format("; yedekte olmayan: {}; {}", pos::restore_gap_text(lacking),
                     unsent_lost == 0 ? "bulut bunları tutuyor" : "buluta gönderilmemiş olanları bulutta da yok");
}

bool from_another_device(db::Db& db, const pos::BackupOrigin& backup) {
  auto mine = pos::meta_get(db, "device_id");
  return mine && !mine->empty() && backup.device_id && *backup.device_id != *mine;
}

Result<OJson> restore_backup(AppContext& ctx, std::string path, std::optional<std::string> expected_sha256,
                             std::optional<std::string> approver_pin, std::optional<bool> force) {
  std::optional<std::string_view> pin;
  if (approver_pin) pin = *approver_pin;
  // The backup is read before anything is decided: what it holds says what a restore would lose, and
  // whose it is.
  fs::path canonical = TRY(ensure_allowed_backup_path(ctx, path));
  pos::BackupOrigin origin = TRY(pos::read_restorable_backup_origin(canonical));
  // Filled when the restore goes on over pending work: the audit row, written once the restore is requested.
  struct Forced {
    std::string new_value;
    std::optional<std::int64_t> approver;
  };
  std::optional<Forced> forced;
  // The approver's PIN is verified before the lock is taken; the lock covers the guard and the counts.
  TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(pin), [&](db::Db& db, const pos::PinCheck& approval) -> Status {
        // Forcing a restore destroys unsent records: the approving manager is kept with the audit row.
        std::optional<std::int64_t> approver = TRY(pos::ensure_manager_approval(db, approval));
        TRY(pos::check_same_tenant(pos::tenant_id_get(db), origin.tenant_id));
        std::int64_t lost = TRY(count_rows_lost_to(db, origin));
        bool day_open = TRY(pos::day_current(db)).has_value();
        bool other_device = from_another_device(db, origin);
        // Sent or not, what the backup lacks leaves the till: the cloud may hold it, the till and its Z no longer.
        const pos::RestoreGap lacking = TRY(pos::restore_gap_of_backup(db, canonical));
        if (lost == 0 && !day_open && !other_device && lacking.empty()) return {};
        std::string new_value = fmt::format("pending={} day_open={}{}", lost, day_open ? "true" : "false",
                                            other_device ? " other_device=true" : "");
        if (!force.value_or(false)) {
          (void)pos::audit_log_insert(db, "restore_backup_blocked", path, std::nullopt, std::nullopt, new_value,
                                      "force=false — bekleyen senkron ve/veya açık gün nedeniyle reddedildi",
                                      std::nullopt);
          return fail(
              "POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: {} senkronlanmamış kayıt{}{}. Yönetici onayıyla yine de "
              "devam edilebilir (bu kayıtlar KAYBOLUR).{}",
              lost, day_open ? " ve açık bir gün var" : "", lacking_clause(lacking, lost),
              other_device ? " Bu yedek başka bir cihazda alınmış (örneğin değiştirilen bir kasa); yalnızca bu "
                             "cihazın yerine geçiyorsa geri yükleyin."
                           : "");
        }
        forced = Forced{std::move(new_value), approver};
        return {};
      }));
  // The file is checked before the forced row is written: the row says the restore went on, which a
  // broken or edited file would make untrue.
  PendingRestore marker = TRY(pos::request_restore(config::pending_restore_path(), canonical, expected_sha256));
  if (forced) {
    auto db = app_db(ctx).lock();
    (void)pos::audit_log_insert(*db, "restore_backup_forced", path, std::nullopt, std::nullopt, forced->new_value,
                                "force=true — bekleyen senkron ve/veya açık güne rağmen devam edildi",
                                forced->approver);
  }
  return write_record(marker);
}

// The notice of the last restore, shown until staff close it: null when there is none. A restore that did
// not happen says so, with its reason.
Result<OJson> restore_notice(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  auto text = pos::meta_get(*db, pos::kRestoreNoticeKey);
  if (!text) return OJson(nullptr);
  auto doc = parse_json_document(*text);
  if (!doc || !doc->is_object()) return OJson(nullptr);
  const OJson& notice = *doc;
  auto text_of = [&](const char* name) {
    auto it = notice.find(name);
    return it != notice.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto or_null = [](const std::string& v) { return v.empty() ? OJson(nullptr) : OJson(v); };
  auto dropped_it = notice.find("dropped");
  std::int64_t dropped =
      dropped_it != notice.end() && dropped_it->is_number_integer() ? dropped_it->get<std::int64_t>() : 0;
  const std::string safety = text_of("safety_copy");
  const std::string reason = text_of("reason");
  std::string message;
  if (!reason.empty()) {
    message = fmt::format("Yedekten geri yükleme YAPILMADI: {}. Veriler geri yükleme isteğinden önceki gibi duruyor.",
                          reason);
  } else {
    message = dropped > 0
                  ? fmt::format("Yedekten geri yüklendi: gönderilmemiş {} kayıt geri yüklemeyle silindi.", dropped)
                  : std::string("Yedekten geri yüklendi: gönderilmemiş kayıt kaybolmadı.");
    // What left the till with the restore, with the money by method: the drawer holds it, the Z no longer.
    auto lacking_it = notice.find("lacking");
    const pos::RestoreGap lacking =
        lacking_it != notice.end() ? pos::restore_gap_from_json(parse_json(to_text(*lacking_it)).value_or(Json())) : pos::RestoreGap{};
    if (!lacking.empty()) {
      const std::string methods = pos::restore_gap_methods_text(lacking);
      message += fmt::format(" Yedekte olmayan {}{} kasadan çıktı; {} — kasayı bunlara göre sayın.",
                             pos::restore_gap_text(lacking), methods.empty() ? "" : " (" + methods + ")",
                             dropped == 0 ? "bulut bunları tutuyor" : "buluta gönderilmemiş olanları bulutta da yok");
    }
    if (!safety.empty()) message += fmt::format(" Önceki verinin güvenlik kopyası: {}", safety);
  }
  OJson out = OJson::object();
  out["restored"] = reason.empty();
  out["restored_at"] = or_null(text_of("restored_at"));
  out["failed_at"] = or_null(text_of("failed_at"));
  out["reason"] = or_null(reason);
  out["backup_path"] = text_of("backup_path");
  out["safety_copy"] = or_null(safety);
  out["dropped"] = dropped;
  out["message"] = std::move(message);
  return out;
}

Status restore_notice_dismiss(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return db->run("DELETE FROM meta WHERE key = ?1", pos::kRestoreNoticeKey);
}

Status restart_app(AppContext& ctx) {
  std::error_code ec;
  // A pending restore must be applicable by whoever stands at the till, so no guard stands in its way.
  bool restore_pending = fs::exists(config::pending_restore_path(), ec);
  if (!restore_pending) TRY(ensure_admin(ctx));
  if (!ctx.shell) return fail("uygulama yeniden başlatılamadı: pencere kabuğu yok");
  ctx.shell->restart();
  return {};
}

bool holds_letter_or_digit(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = decode_utf8_at(text, i, cp);
    if (n == 0) return false;  // the cleaned name is whole UTF-8
    if (is_alphanumeric(cp)) return true;
    i += n;
  }
  return false;
}

// A cleaned name must say something before its extension. One of emoji and ".png" cleans to ".png", a hidden
// file that every such save would overwrite; "?.." cleans to "..", the folder above. Such a name takes the
// default, and a leading dot never stays, so that no saved picture is hidden. A name without an extension
// ("rapor", "rapor.") is given the picture's own, so that the file opens as the picture it is.
std::string named_or_default(std::string_view cleaned) {
  size_t dot = cleaned.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? cleaned : cleaned.substr(0, dot);
  if (!holds_letter_or_digit(stem)) return std::string(kShareImageDefaultName);
  cleaned.remove_prefix(std::min(cleaned.find_first_not_of('.'), cleaned.size()));
  std::string name(cleaned);
  if (name.ends_with('.')) {
    name += "png";
  } else if (name.find('.') == std::string::npos) {
    name += ".png";
  }
  return fit_file_name(name);
}

// The last path component, keeping only letters and digits of any script and "-", "." and "_", and shortened
// to what a directory entry holds (Turkish letters take two bytes each, so 128 of them already do not fit).
std::string share_image_file_name(std::string_view requested) {
  std::string_view last;
  size_t start = 0;
  while (start <= requested.size()) {
    size_t slash = requested.find('/', start);
    std::string_view part =
        requested.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (last.empty() || last == "..") return std::string(kShareImageDefaultName);
  std::string out;
  for (size_t i = 0; i < last.size();) {
    char32_t cp = 0;
    size_t n = decode_utf8_at(last, i, cp);
    if (n == 0) {
      ++i;
      continue;
    }
    if (is_alphanumeric(cp) || cp == '-' || cp == '.' || cp == '_') out.append(last.substr(i, n));
    i += n;
  }
  return named_or_default(out);
}

Result<std::string> save_share_image(AppContext&, std::string file_name, std::vector<std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kShareImageMaxBytes)
    return fail("görsel boyutu geçersiz (0-{} MB aralığında olmalı)", 10);
  fs::path dir = config::config_dir() / "paylasim";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("klasör oluşturulamadı: {}", error_code_text(ec));
  fs::path target = dir / share_image_file_name(file_name);
  // Whatever stands at the name, a planted link above all, is replaced and never written through.
  auto written =
      write_file_atomic(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return fail("görsel yazılamadı: {}", written.error().chain());
  return target.string();
}

}  // namespace

void register_backup_commands(CommandTable& table) {
  table.bind("pos_backup_now", backup_now);
  table.bind("pos_list_backups", list_backups);
  table.bind("pos_verify_backup", verify_backup);
  table.bind("pos_restore_backup", restore_backup);
  table.bind("pos_restart_app", restart_app);
  table.bind("pos_restore_notice", restore_notice);
  table.bind("pos_restore_notice_dismiss", restore_notice_dismiss);
  table.bind("pos_save_share_image", save_share_image);
}

}  // namespace morvika::app
