/*
 * Finds, downloads and installs a new version of the program in three steps that share state.
 * check() stores the offer in found_, download() fetches that offer into a temporary file and
 * records it in downloaded_, and install() needs both before it replaces the installed file. The
 * three public methods take the mutex and leave the work to their _locked counterparts, which must
 * be called with it held. The signature is checked after the download and again before the
 * install. A new check drops the earlier offer and its file.
 */
#include "shell_services/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app_config/app_config.hpp"
#include "logging/log.hpp"
#include "util/file.hpp"
#include "util/input_check.hpp"
#include "util/minisign.hpp"
#include "util/os_error_text.hpp"
#include "util/record.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "zelvano_morvika::updater";
// Progress reaches the page in steps of at least this many bytes (and once more at the end), so a large
// download does not flood the page with an event per network read.
constexpr std::uint64_t kProgressStep = 64 * 1024;

// The feed's answer as read from JSON. Version, url and signature must be present, while notes and
// pub_date may be missing.
struct UpdateFeed {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;

  static constexpr std::string_view kRecordName = "UpdateFeed";
  template <class V>
  static void fields(V& v) {
    v.required("version", &UpdateFeed::version);
    v.optional("notes", &UpdateFeed::notes);
    v.optional("pub_date", &UpdateFeed::pub_date);
    v.required("url", &UpdateFeed::url);
    v.required("signature", &UpdateFeed::signature);
  }
};

Error system_error(std::string message, int err) {
  return Error(std::move(message), Error(os_error_text(err)));
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// expanded again and the loop ends. `from` must not be empty, since an empty text is found at
// every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Updates travel over https; plain http is accepted only from this machine itself (a local test server).
bool update_url_allowed(std::string_view url) {
  if (url.starts_with("https://")) return true;
  constexpr std::string_view kPlain = "http://";
  if (!url.starts_with(kPlain)) return false;
  std::string_view authority = url.substr(kPlain.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  // Drops the port: "localhost:8080" gives "localhost" and "[::1]:8080" gives "[::1]". An opening
  // bracket without a closing one gives an empty host, which is refused.
  std::string_view host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                     : authority.substr(0, authority.find(':'));
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// The kernel's name for the machine, such as "x86_64"; it fills {{arch}} in the feed address.
std::string machine_arch() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

// The setting wraps the key file's text in base64, so that layer is removed before the minisign
// text is parsed.
Result<MinisignPublicKey> settings_key(const UpdaterSettings& settings) {
  auto text = base64_decode(settings.pubkey);
  if (!text) return fail(text.error().wrap("güncelleme imza anahtarı okunamadı"));
  return minisign_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

// Reads the whole file behind `fd` (at most `limit` bytes).
Result<std::string> read_all(int fd, std::uint64_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(system_error("güncelleme dosyası okunamadı", errno));
  if (!S_ISREG(st.st_mode)) return fail("güncelleme dosyası düzenli bir dosya değil");
  // Checked before the buffer is allocated, so the limit also bounds the memory used.
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail("güncelleme dosyası çok büyük");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Reads at explicit offsets, because after a download the descriptor's own position stands at
    // the end of the file.
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_error("güncelleme dosyası okunamadı", errno));
    // The file has become shorter since fstat gave its size.
    if (n == 0) return fail("güncelleme dosyası okunamadı: beklenenden kısa");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Decodes the signature from the feed and checks `bytes` against it with the compiled-in key.
// `bytes` must be the whole file, since the signature covers all of it.
Status verify_signature(const UpdaterSettings& settings, const UpdateInfo& info, std::string_view bytes) {
  MinisignPublicKey key = TRY(settings_key(settings));
  auto signature = base64_decode(info.signature);
  if (!signature) return fail(signature.error().wrap("güncelleme imzası doğrulanamadı"));
  std::string_view text(reinterpret_cast<const char*>(signature->data()), signature->size());
  if (auto ok = minisign_verify(key, text, bytes); !ok) return fail(ok.error().wrap("güncelleme imzası doğrulanamadı"));
  return {};
}

}  // namespace

// "v1.10.0" becomes {1, 10}: the prefix goes, and trailing zero parts are dropped so that 1.10 and
// 1.10.0 compare equal. At least one part stays, so "0.0" becomes {0}. A suffix such as "-beta"
// makes the whole text unreadable.
std::optional<std::vector<std::uint64_t>> parse_release_version(std::string_view text) {
  text = trim_ws(text);
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  while (true) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // Nine digits at most keep each part below 1,000,000,000, so the sum below cannot overflow.
    // Empty parts, as in "1..2" or "1.", are refused.
    if (part.empty() || part.size() > 9) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

Result<UpdaterSettings> compiled_updater_settings(fs::path program) {
  const AppConfig& config = compiled_app_config();
  const Json* section =
      config.plugins.is_object() && config.plugins.contains("updater") ? &config.plugins.at("updater") : nullptr;
  if (section == nullptr || !section->is_object()) return fail("güncelleme ayarları yok");
  // A section without endpoints reads as an empty list, which the check below refuses.
  auto endpoints = JsonValue<std::vector<std::string>>::read(section->value("endpoints", Json::array()));
  auto pubkey = section->find("pubkey");
  if (!endpoints || endpoints->empty()) return fail("güncelleme adresi tanımlı değil");
  if (pubkey == section->end() || !pubkey->is_string() || pubkey->get<std::string>().empty())
    return fail("güncelleme imza anahtarı tanımlı değil");
  return updater_settings(std::move(*endpoints), pubkey->get<std::string>(), std::move(program));
}

Result<UpdaterSettings> updater_settings(std::vector<std::string> endpoints, std::string pubkey, fs::path program) {
  UpdaterSettings settings;
  settings.endpoints = std::move(endpoints);
  settings.pubkey = std::move(pubkey);
  // Only tests that the key can be read, so a bad one fails at start-up and not after a download.
  // The parsed key is not kept; verify_signature parses it again.
  TRY(settings_key(settings));
  if (program.empty() || !program.is_absolute()) return fail("çalışan programın yolu bulunamadı");
  settings.installed = std::move(program);
  settings.current_version = compiled_app_config().version;
  settings.arch = machine_arch();
  return settings;
}

DownloadProgress progress_to(std::weak_ptr<EventEmitter> events) {
  // Holds the emitter weakly, so the updater does not keep it alive. Once it is gone, progress is
  // dropped silently, and a failed send is only logged, so neither disturbs the download.
  return [events = std::move(events)](const OJson& payload) {
    auto sink = events.lock();
    if (!sink) return;
    if (auto sent = sink->emit(kUpdaterProgressEvent, to_text(payload)); !sent)
      log::debug(kLogTarget, "guncelleme ilerlemesi iletilemedi: {}", sent.error().chain());
  };
}

std::shared_ptr<Updater> make_compiled_updater(fs::path program, std::weak_ptr<EventEmitter> events) {
  auto settings = compiled_updater_settings(std::move(program));
  if (!settings) {
    log::error(kLogTarget, "guncelleme ayarlari okunamadi: {}", settings.error().chain());
    return nullptr;
  }
  return std::make_shared<Updater>(std::move(*settings), make_http_client(), progress_to(std::move(events)));
}

// The download address and the signature are left out, so the page does not see them. A missing
// date or missing notes appear as null.
OJson update_info_json(const UpdateInfo& info) {
  OJson out = OJson::object();
  out["currentVersion"] = info.current_version;
  out["version"] = info.version;
  out["date"] = info.date ? OJson(*info.date) : OJson(nullptr);
  out["notes"] = info.notes ? OJson(*info.notes) : OJson(nullptr);
  return out;
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http, DownloadProgress progress)
    : settings_(std::move(settings)), http_(std::move(http)), progress_(std::move(progress)) {}

Updater::~Updater() {
  discard_download();
}

Result<std::optional<OJson>> Updater::check() {
  std::lock_guard lock(mutex_);
  return check_locked();
}

// The lock is held for the whole transfer, so a check or an install started meanwhile waits. The
// progress callback runs under it as well and must not call back into the updater.
Status Updater::download() {
  std::lock_guard lock(mutex_);
  return download_locked();
}

Status Updater::install() {
  std::lock_guard lock(mutex_);
  return install_locked();
}

// Forgets the path even when the file cannot be removed, so a later install cannot pick it up.
void Updater::discard_download() {
  if (!downloaded_) return;
  std::error_code ec;
  fs::remove(*downloaded_, ec);
  downloaded_.reset();
}

Result<std::optional<OJson>> Updater::check_locked() {
  // Both go before anything can fail, so a file from an earlier offer is never paired with the
  // signature of a new one.
  discard_download();
  found_.reset();
  auto current = parse_release_version(settings_.current_version);
  if (!current) return fail("çalışan sürüm okunamadı: {}", quote_for_log(settings_.current_version));

  // Endpoints are tried in order, and only the last failure is reported when none gives an answer.
  std::optional<Error> last_error;
  for (const std::string& endpoint : settings_.endpoints) {
    std::string url = replace_all(endpoint, "{{target}}", settings_.target);
    url = replace_all(std::move(url), "{{arch}}", settings_.arch);
    url = replace_all(std::move(url), "{{current_version}}", settings_.current_version);
    if (!update_url_allowed(url)) {
      last_error = Error("güncelleme adresi güvenli değil (https gerekir)");
      continue;
    }
    HttpRequest request;
    request.url = url;
    request.timeout = settings_.feed_timeout;
    request.user_agent = "ZelvanoMorvika/" + settings_.current_version + " (updater)";
    auto answer = http_->send(request);
    if (!answer) {
      last_error = answer.error().wrap("güncelleme sunucusuna ulaşılamadı");
      continue;
    }
    // This settles the check: the remaining endpoints are not asked.
    if (answer->status == 204) return std::optional<OJson>();
    if (answer->status != 200) {
      last_error = Error(fmt::format("güncelleme sunucusu hatası: HTTP {}", answer->status));
      continue;
    }
    // The lambda gives TRY a place to return to, so that a parse error can be wrapped below.
    auto feed = [&]() -> Result<UpdateFeed> {
      return read_answer_value<UpdateFeed>(TRY(parse_answer_document(answer->body)));
    }();
    // Unlike an unreachable server, a 200 answer that cannot be read ends the check without trying
    // the next endpoint.
    if (!feed) return fail(feed.error().wrap("güncelleme bilgisi okunamadı"));
    auto offered = parse_release_version(feed->version);
    if (!offered) return fail("güncelleme bilgisi okunamadı: sürüm {}", quote_for_log(feed->version));
    // Compares part by part as numbers: from 0.9.2, 0.9.10 is newer because 10 > 2, and from 1,
    // 1.0.1 is newer because a shorter list that matches so far comes first. An equal or older
    // version counts as no update.
    if (!std::ranges::lexicographical_compare(*current, *offered)) return std::optional<OJson>();
    found_ =
        UpdateInfo{settings_.current_version, feed->version, feed->pub_date, feed->notes, feed->url, feed->signature};
    log::info(kLogTarget, "guncelleme bulundu: {} -> {}", settings_.current_version, quote_for_log(feed->version));
    return std::optional<OJson>(update_info_json(*found_));
  }
  return fail(last_error.value_or(Error("güncelleme adresi tanımlı değil")));
}

Status Updater::download_locked() {
  if (!found_) return fail("önce güncelleme denetimi yapılmalı");
  discard_download();
  // This address comes from the feed's answer, so it has to pass the same rule as the endpoints.
  if (!update_url_allowed(found_->url)) return fail("güncelleme indirme adresi güvenli değil (https gerekir)");

  // Beside the installed program, so that the final rename never crosses file systems.
  fs::path dir = settings_.installed.parent_path();
  // For an installed file "/opt/app/prog" this gives "/opt/app/.prog.guncelleme-XXXXXX". mkostemp
  // writes the name it chose over the X's in place, so the string must stay writable.
  std::string pattern = (dir / ("." + settings_.installed.filename().string() + ".guncelleme-XXXXXX")).string();
  int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (raw < 0) return fail(system_error(fmt::format("güncelleme dosyası oluşturulamadı: {}", dir.string()), errno));
  fs::path temp = pattern;
  downloaded_ = temp;  // removed on every failure below

  // Every early return inside ends in the one clean-up below, after the descriptor has been
  // closed.
  Status outcome = [&]() -> Status {
    UniqueFd fd(raw);
    std::optional<std::uint64_t> length;
    // `received` counts the whole file for the limit and the length check; `unreported` counts
    // only the bytes since the last progress event.
    std::uint64_t received = 0, unreported = 0;
    bool too_large = false;
    Status written;
    auto report = [&](OJson payload) {
      if (progress_) progress_(payload);
    };
    auto report_progress = [&] {
      if (unreported == 0) return;
      report(OJson{{"event", "Progress"}, {"data", OJson{{"chunkLength", unreported}}}});
      unreported = 0;
    };

    HttpRequest request;
    request.url = found_->url;
    request.user_agent = "ZelvanoMorvika/" + settings_.current_version + " (updater)";
    StreamOptions options;
    // The chunk callback returns nothing, so it signals an oversized file or a failed write
    // through these two variables.
    options.should_stop = [&] { return too_large || !written; };
    options.on_headers = [&](long status, const HttpHeaders& headers) {
      if (status < 200 || status > 299) return false;
      for (const auto& [name, value] : headers) {
        if (!equals_ignore_ascii_case(name, "Content-Length")) continue;
        // A length that is unreadable or negative is ignored, and the download goes on as one of
        // unknown size.
        if (auto n = parse_i64_strict(trim_ws(value)); n && *n >= 0) length = static_cast<std::uint64_t>(*n);
      }
      if (length && *length > settings_.max_download_bytes) {
        too_large = true;
        return false;
      }
      report(OJson{{"event", "Started"}, {"data", OJson{{"contentLength", length ? OJson(*length) : OJson(nullptr)}}}});
      return true;
    };
    auto streamed = http_->stream(request, options, [&](std::string_view chunk) {
      if (too_large || !written) return;
      // The limit is applied to the real bytes too, since the declared length may be missing or
      // too small.
      if (received + chunk.size() > settings_.max_download_bytes) {
        too_large = true;
        return;
      }
      written = write_all(fd.get(), chunk).context("güncelleme dosyası yazılamadı");
      received += chunk.size();
      unreported += chunk.size();
      // With chunks of 16 KiB, for example, one event goes out for every four.
      if (unreported >= kProgressStep) report_progress();
    });
    if (!streamed) return fail(streamed.error().wrap("güncelleme indirilemedi"));
    if (too_large) return fail("güncelleme dosyası çok büyük");
    TRY(written);
    if (streamed->status < 200 || streamed->status > 299)
      return fail("güncelleme indirilemedi: HTTP {}", streamed->status);
    // A known length must be met exactly. Without one, only the way the stream ended shows whether
    // the file is whole.
    if (streamed->end != StreamEnd::finished || (length && received != *length))
      return fail("güncelleme indirmesi yarım kaldı");
    // Sends the remainder below one step, so that the chunk lengths add up to the full size.
    report_progress();
    if (::fsync(fd.get()) != 0) return fail(system_error("güncelleme dosyası yazılamadı", errno));
    // Reads the file back from disk, so the signature is checked against what was stored and not
    // against the chunks as they arrived.
    std::string bytes = TRY(read_all(fd.get(), settings_.max_download_bytes));
    TRY(verify_signature(settings_, *found_, bytes));
    // Sent only once the signature has matched, so a page that sees it can go on to install.
    report(OJson{{"event", "Finished"}});
    return {};
  }();
  if (!outcome) {
    log::warn(kLogTarget, "guncelleme indirilemedi: {}", outcome.error().chain());
    // found_ stays, so the page can download again without a new check.
    discard_download();
  }
  return outcome;
}

Status Updater::install_locked() {
  if (!found_ || !downloaded_) return fail("kurulacak indirilmiş güncelleme yok");
  fs::path temp = *downloaded_;
  Status outcome = [&]() -> Status {
    // O_NOFOLLOW makes the open fail if the temporary name has become a symbolic link.
    UniqueFd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return fail(system_error("güncelleme dosyası açılamadı", errno));
    // The signature is checked on the very bytes that the rename puts in place.
    std::string bytes = TRY(read_all(fd.get(), settings_.max_download_bytes));
    TRY(verify_signature(settings_, *found_, bytes));
    struct stat installed {};
    // mkostemp creates the file readable and writable by its owner only, so it takes over the
    // installed program's permission bits, or 0755 when that file cannot be examined.
    mode_t mode = ::stat(settings_.installed.c_str(), &installed) == 0 ? (installed.st_mode & 07777) : 0755;
    if (::fchmod(fd.get(), mode) != 0) return fail(system_error("güncelleme dosyası hazırlanamadı", errno));
    // Mode and contents are settled before the rename, so the installed name does not point to a
    // program that cannot be executed yet.
    if (::fsync(fd.get()) != 0) return fail(system_error("güncelleme dosyası yazılamadı", errno));
    if (auto placed = rename_into_place(temp, settings_.installed); !placed)
      return fail(placed.error().wrap("güncelleme kurulamadı"));
    return {};
  }();
  if (!outcome) {
    log::warn(kLogTarget, "guncelleme kurulamadi: {}", outcome.error().chain());
    // The file is gone after a failure, so another install needs a new download, though not a new
    // check.
    discard_download();
    return outcome;
  }
  // The temporary name no longer exists after the rename, so only its record is dropped. The
  // running process keeps its old current_version, and a check before the restart can offer the
  // same update again.
  downloaded_.reset();
  log::info(kLogTarget, "guncelleme kuruldu: {}", quote_for_log(found_->version));
  found_.reset();
  return {};
}

}  // namespace morvika::app
