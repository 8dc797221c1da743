/*
 * Plays the cloud for a restaurant till: it pairs the device, answers its sync calls and can be
 * steered through control routes under kStandinPrefix. The constructor loads the saved state, then
 * registers routes in an order that matters, since the earlier of two matching routes wins. A
 * typical write passes guarded (token check), then keyed (a repeated idempotency key gets the
 * first answer again), then its handler. Handlers and setters share members under mutex_;
 * create_id, load_state and save_state expect the caller to hold it. Checks, kitchen states, ids,
 * kept writes and days survive a restart; pairings, coupons, customers and loyalty cards live in
 * memory only.
 */
#include "fakes/cloud_standin.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

namespace morvika::testing {
namespace {

using OJ = nlohmann::ordered_json;

constexpr std::int64_t kTenantId = 1;
// The event stream stays quiet for this long, then ends cleanly (the device reconnects after 5 s); well
// within the device's 60 s wait for a chunk.
constexpr auto kQuietStream = std::chrono::seconds(45);

// dump() throws on text that isn't valid UTF-8, so bytes from a request should reach a body only
// through parsed JSON, which the parser has already checked.
CannedResponse json_answer(int status, const OJ& body) {
  return {status, body.dump(), "application/json", {}};
}

std::string random_hex(std::size_t bytes) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(rng() & 0xff);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Eight letters and digits a person can read out without confusing them, as "ABCD-2345".
std::string user_code() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Leaves out I, O, 0 and 1. The 32 characters divide the generator's range evenly, so the modulo
  // favours none of them.
  static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) out += '-';
    out += alphabet[rng() % alphabet.size()];
  }
  return out;
}

std::string utc_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// With exceptions off, bad JSON parses to a discarded value. It becomes null here, so callers need
// just one is_object() test for empty, broken and non-object bodies.
OJ body_of(const RecordedRequest& r) {
  auto parsed = OJ::parse(r.body, nullptr, false);
  return parsed.is_discarded() ? OJ() : parsed;
}

// Falls back to "" for a missing key, a value that isn't a string or a body that isn't an object.
// contains() must come first, since operator[] on a const object requires the key to exist.
std::string text_of(const OJ& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

// The scheme is matched in this exact case with one space. Any other header, or none, gives "",
// which refuse_unauthenticated turns into a 401.
std::string bearer(const RecordedRequest& r) {
  std::string h = r.header("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  return h.starts_with(kBearer) ? h.substr(kBearer.size()) : std::string();
}

// The device a request comes from: a fingerprint of the token it was paired with (FNV-1a), so that the state file
// keeps no token; "" without one.
std::string device_of(const RecordedRequest& r) {
  // The result is "d" and sixteen hex digits and depends on the token alone, so a device keeps its
  // name across restarts for as long as it sends the same token.
  const std::string token = bearer(r);
  if (token.empty()) return "";
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : token) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char out[20];
  std::snprintf(out, sizeof out, "d%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Keeps equal keys from two devices apart. device_of never yields a '|', so the first one in the
// result is the separator even when the key holds more; state_json splits there.
std::string scoped_key(const std::string& device, const std::string& key) {
  return device + "|" + key;
}

bool is_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length, and each byte after it must start with the bits 10: 0xC3 0xA7
    // gives n = 2 and passes, while a lone 0xA7 gives n = 0 and fails. A sequence cut off by the
    // end fails before a byte past it is read.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // Pads the one or two bytes left over to four characters: "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Verdicts accepting every sent change that names itself.
OJ accept_all(const OJ& changes) {
  OJ applied = OJ::array();
  if (!changes.is_array()) return applied;
  for (const auto& c : changes) {
    if (c.is_object() && c.contains("uid") && c["uid"].is_string())
      applied.push_back({{"uid", c["uid"]}, {"accepted", true}});
  }
  return applied;
}

// A cursor that is missing or not an integer counts as 0, which the menu sync takes for a first
// sync and answers with the whole menu.
std::int64_t since_of(const OJ& body) {
  return body.is_object() && body.contains("since") && body["since"].is_number_integer()
             ? body["since"].get<std::int64_t>()
             : 0;
}

// The number at `index` of a path split by "/" (0 when it is not one): 4 is the id of "/api/v1/pos/orders/7/…".
std::int64_t path_number(const std::string& path, std::size_t index) {
  std::size_t start = 0;
  // Each pass steps past one slash, the leading one first: in "/api/v1/pos/orders/7/status" start
  // reaches "api", "v1", "pos", "orders" and, on the fifth pass, "7".
  for (std::size_t i = 0; i <= index; ++i) {
    start = path.find('/', start);
    if (start == std::string::npos) return 0;
    ++start;
  }
  std::size_t end = path.find('/', start);
  // stoll throws on a segment with no number and on one too large for 64 bits. The route patterns
  // allow digits of any length, so the second case can happen and must end as 0 rather than escape
  // the handler.
  try {
    return std::stoll(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
  } catch (...) {
    return 0;
  }
}

std::string digits_of(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Builds the whole menu as one flat list of changes, each category directly before its items. An
// item names its category by uid, so the parent is already known when the item is read in order.
OJ menu_delta() {
  struct Item {
    const char* uid;
    const char* name;
    double price;
  };
  struct Category {
    const char* uid;
    const char* name;
    const char* station;
    std::vector<Item> items;
  };
  const std::vector<Category> menu{
      {"kat-ana-yemek",
       "Ana Yemekler",
       "kitchen",
       {{"urun-adana", "Adana Kebap", 320.0},
        {"urun-iskender", "İskender", 380.0},
        {"urun-lahmacun", "Lahmacun", 120.0}}},
      {"kat-icecek",
       "İçecekler",
       "bar",
       {{"urun-ayran", "Ayran", 40.0}, {"urun-salgam", "Şalgam", 45.0}, {"urun-turk-kahvesi", "Türk Kahvesi", 70.0}}},
  };
  OJ delta = OJ::array();
  int category_order = 1;
  for (const auto& c : menu) {
    delta.push_back(
        {{"uid", c.uid},
         {"kind", "category"},
         {"rev", 1},
         {"deleted", false},
         {"data", {{"name", c.name}, {"station", c.station}, {"sort_order", category_order++}, {"is_active", true}}}});
    int item_order = 1;
    for (const auto& i : c.items) {
      delta.push_back({{"uid", i.uid},
                       {"kind", "item"},
                       {"rev", 1},
                       {"deleted", false},
                       {"data",
                        {{"name", i.name},
                         {"price", i.price},
                         {"category_uid", c.uid},
                         {"is_available", true},
                         {"sort_order", item_order++},
                         {"vat_rate", 10.0}}}});
    }
  }
  return delta;
}

OJ base_tables() {
  OJ out = OJ::array();
  for (int id = 1; id <= 6; ++id) {
    // Tables 1 to 4 are "Salon" with four seats, 5 and 6 are garden tables with six. Garden labels
    // count from 1 again, so id 5 becomes "Bahçe 1".
    bool garden = id > 4;
    out.push_back({{"id", id},
                   {"tenant_id", kTenantId},
                   {"table_no", std::to_string(id)},
                   {"label", (garden ? "Bahçe " : "Salon ") + std::to_string(garden ? id - 4 : id)},
                   {"capacity", garden ? 6 : 4},
                   {"status", "available"},
                   {"sort_order", id},
                   {"zone", garden ? "Bahçe" : "Salon"},
                   {"online_paid", 0.0},
                   {"payment_lock", false}});
  }
  return out;
}

OJ staff() {
  return OJ::array({
      {{"id", 101},
       {"name", "Ayşe Yılmaz"},
       {"email", "ayse@ornek-lokanta.com.tr"},
       {"role", "manager"},
       {"is_active", true}},
      {{"id", 102},
       {"name", "Mehmet Demir"},
       {"email", "mehmet@ornek-lokanta.com.tr"},
       {"role", "cashier"},
       {"is_active", true}},
  });
}

}  // namespace

nlohmann::json full_capabilities(const std::string& server_time) {
  return {{"cap_reports", true},
          {"cap_stock", true},
          {"cap_menu_edit", true},
          {"cap_discount_void", true},
          {"cap_multi_staff", true},
          {"vat_discount_method", "gross"},
          {"timezone", "Europe/Istanbul"},
          {"tenant_id", kTenantId},
          {"tenant_epoch", 1},
          {"server_time", server_time}};
}

CloudStandin::CloudStandin(int port, std::filesystem::path state_file)
    : state_file_(std::move(state_file)), cloud_(port) {
  {
    std::lock_guard lock(mutex_);
    // The code must be stored in capitals, because coupon_validate raises what it gets before the
    // lookup. The 1000 is in cents.
    coupons_["HOSGELDIN"] = Coupon{1, "Hoş Geldin", 1000};
    load_state();
  }
  // First: its routes take precedence over the general ones that accept any order change.
  add_check_routes();
  add_service_routes();
  add_routes();
  add_controls();
}

CloudStandin::~CloudStandin() {
  {
    // The flag is set under the lock so that a stream can't miss it between testing stopping_ and
    // falling asleep. notify_all then ends quiet streams at once instead of after up to 45
    // seconds.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
}

// Affects pairings that authorize creates from now on; those already listed keep the state they
// have.
void CloudStandin::set_manual_approval(bool manual) {
  std::lock_guard lock(mutex_);
  manual_ = manual;
}

// Applies one decision to each open pairing and returns how many it touched; an unknown decision
// touches none. An approved pairing still counts as open, so under automatic approval a "deny"
// works until the device has fetched its token.
std::size_t CloudStandin::decide(const std::string& decision) {
  static const std::map<std::string, std::string> kStates{
      {"approve", "approved"}, {"deny", "denied"}, {"expire", "expired"}};
  auto state = kStates.find(decision);
  if (state == kStates.end()) return 0;
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& p : pairings_) {
    // A pairing the device has collected, or that was already refused or let run out, is over.
    if (p.state != "pending" && p.state != "approved") continue;
    p.state = state->second;
    ++n;
  }
  return n;
}

// Queues one entry per failure, first in, first out, separately for each call name. Repeated calls
// add up, and a count of 0 or less queues nothing.
void CloudStandin::fail_next(const std::string& call, int status, int times) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < times; ++i) failures_[call].push_back(status);
}

void CloudStandin::set_verification_uri(std::string uri) {
  std::lock_guard lock(mutex_);
  verification_uri_ = std::move(uri);
}

// The text is spliced unparsed into the reservations answer, so the caller must pass valid JSON.
// The control route does so by dumping a parsed list.
void CloudStandin::set_reservations(std::string reservations_json) {
  std::lock_guard lock(mutex_);
  reservations_json_ = std::move(reservations_json);
}

// Uses up one queued failure per call and returns nothing when none is left. It locks mutex_
// itself, so authorize and token call it before taking their own lock.
std::optional<CannedResponse> CloudStandin::injected_failure(const std::string& call) {
  std::lock_guard lock(mutex_);
  auto& queue = failures_[call];
  if (queue.empty()) return std::nullopt;
  int status = queue.front();
  queue.pop_front();
  // A 429 carries the JSON error that tells a polling device to slow down; other statuses come as
  // plain text, not JSON.
  if (status == 429) return json_answer(429, {{"error", "slow_down"}});
  return CannedResponse{status, "Internal Server Error", "text/plain", {}};
}

CannedResponse CloudStandin::authorize(const RecordedRequest&) {
  if (auto failure = injected_failure("authorize")) return *failure;
  std::lock_guard lock(mutex_);
  Pairing p{random_hex(20), user_code(), manual_ ? "pending" : "approved"};
  pairings_.push_back(p);
  std::string uri = verification_uri_.value_or(cloud_.base_url() + "/cihaz");
  // The interval and lifetime are only told to the device. No timer here counts the 600 seconds: a
  // pairing expires when decide says so.
  return json_answer(200, {{"deviceCode", p.device_code},
                           {"userCode", p.user_code},
                           {"verificationUri", uri},
                           {"verificationUriComplete", uri + "?kod=" + p.user_code},
                           {"interval", 3},
                           {"expiresIn", 600}});
}

CannedResponse CloudStandin::token(const RecordedRequest& r) {
  if (auto failure = injected_failure("token")) return *failure;
  OJ body = body_of(r);
  std::string code = body.is_object() && body.contains("deviceCode") && body["deviceCode"].is_string()
                         ? body["deviceCode"].get<std::string>()
                         : std::string();
  std::lock_guard lock(mutex_);
  // Each poll finds its pairing by device code and is answered by state: pending, denied and
  // expired have their own errors, while approved turns into collected and yields a token. A code
  // can be exchanged once; a second try breaks out and ends as invalid_grant, as does an unknown
  // code.
  for (auto& p : pairings_) {
    if (p.device_code != code) continue;
    if (p.state == "pending") return json_answer(400, {{"error", "authorization_pending"}});
    if (p.state == "denied") return json_answer(400, {{"error", "access_denied"}});
    if (p.state == "expired") return json_answer(400, {{"error", "expired_token"}});
    if (p.state == "collected") break;
    p.state = "collected";
    std::string token = "standin-" + random_hex(24);
    tokens_.insert(token);
    return json_answer(
        200, {{"deviceToken", token},
              {"apiBase", cloud_.base_url()},
              {"tenantId", kTenantId},
              {"target", "kitchen"},
              {"capabilities", {{"reports", true}, {"stock", true}, {"menuEdit", true}, {"discountVoid", true}}}});
  }
  return json_answer(400, {{"error", "invalid_grant"}});
}

// Asks only that a bearer token is present and doesn't consult tokens_. Tokens aren't in the state
// file, so a device paired before a restart goes on working without pairing again.
std::optional<CannedResponse> CloudStandin::refuse_unauthenticated(const RecordedRequest& r) const {
  if (bearer(r).empty()) return json_answer(401, {{"error", "unauthorized"}});
  return std::nullopt;
}

// Runs the handler only for a request with a token. Wrapped around keyed, it also makes sure that
// device_of has a token to work from when a key is scoped.
std::function<CannedResponse(const RecordedRequest&)> CloudStandin::guarded(
    std::function<CannedResponse(const RecordedRequest&)> answer) const {
  return [this, answer = std::move(answer)](const RecordedRequest& r) {
    if (auto refused = refuse_unauthenticated(r)) return *refused;
    return answer(r);
  };
}

void CloudStandin::add_routes() {
  cloud_.on("POST", "/api/v1/device/authorize", [this](const RecordedRequest& r) { return authorize(r); });
  cloud_.on("POST", "/api/v1/device/token", [this](const RecordedRequest& r) { return token(r); });

  // Every other call needs the device's token.
  auto authed = [this](std::function<CannedResponse(const RecordedRequest&)> answer) { return guarded(std::move(answer)); };
  // The body is built once, at registration, and sent unchanged on each request. Answers that
  // depend on the request, the clock or stored state need a handler of their own.
  auto fixed = [](int status, OJ body) {
    return [status, body](const RecordedRequest&) { return json_answer(status, body); };
  };

  cloud_.on("GET", "/api/v1/pos/capabilities", authed([](const RecordedRequest&) {
              return json_answer(200, {{"data", full_capabilities(utc_now())}});
            }));
  cloud_.on("GET", "/api/v1/pos/staff", authed(fixed(200, {{"data", {{"staff", staff()}}}})));
  cloud_.on("GET", "/api/v1/pos/tables", authed([this](const RecordedRequest&) {
              return json_answer(200, {{"data", tables_answer()}});
            }));
  cloud_.on("GET", "/api/v1/pos/reservations/upcoming", authed([this](const RecordedRequest&) {
              std::lock_guard lock(mutex_);
              return CannedResponse{200, R"({"data":)" + reservations_json_ + "}", "application/json", {}};
            }));
  cloud_.on("POST", "/api/v1/pos/menu/sync", authed([](const RecordedRequest& r) {
              OJ body = body_of(r);
              std::int64_t since = since_of(body);
              // operator[] on this non-const object adds a missing "changes" as null, which
              // accept_all turns into an empty array. A cursor below 1 gets the whole menu and
              // next_cursor 1; sending that 1 back yields an empty delta.
              OJ answer{{"applied", accept_all(body.is_object() ? body["changes"] : OJ())},
                        {"delta", since < 1 ? menu_delta() : OJ::array()},
                        {"next_cursor", std::max<std::int64_t>(since, 1)},
                        {"campaigns", OJ::array()}};
              return json_answer(200, answer);
            }));
  cloud_.on("POST", "/api/v1/pos/stock/sync", authed([](const RecordedRequest& r) {
              OJ body = body_of(r);
              OJ movements = OJ::array();
              if (body.is_object() && body["movements"].is_array()) {
                for (const auto& m : body["movements"])
                  if (m.is_object() && m.contains("uid") && m["uid"].is_string()) movements.push_back(m["uid"]);
              }
              OJ answer{{"stock_applied", accept_all(body.is_object() ? body["stock_changes"] : OJ())},
                        {"recipe_applied", accept_all(body.is_object() ? body["recipe_changes"] : OJ())},
                        {"movements_applied", movements},
                        {"delta",
                         {{"stock_items", OJ::array()}, {"recipes", OJ::array()}, {"menu_item_bundles", OJ::array()}}},
                        {"next_cursor", since_of(body)}};
              return json_answer(200, answer);
            }));
  cloud_.on("POST", "/api/v1/pos/ar/sync", authed([](const RecordedRequest& r) {
              OJ body = body_of(r);
              // No changes start on the cloud's side here, so the delta stays empty and the cursor
              // goes back as it came.
              return json_answer(200, {{"applied", accept_all(body.is_object() ? body["changes"] : OJ())},
                                       {"delta", OJ::array()},
                                       {"next_cursor", since_of(body)}});
            }));
  cloud_.on("POST", "/api/v1/pos/businesses/sync", authed([](const RecordedRequest& r) {
              OJ body = body_of(r);
              OJ list = body.is_object() && body["businesses"].is_array() ? body["businesses"] : OJ::array();
              return json_answer(200, {{"businesses", list}});
            }));
  cloud_.on("POST", "/api/v1/pos/expenses/sync", authed(fixed(200, {{"skipped", OJ::array()}})));

  // The outbox push: a create is answered with the id the cloud gives it; every other operation is accepted.
  cloud_.on("POST", "/api/v1/pos/orders", authed(keyed([this](const RecordedRequest& r) {
              OJ body = body_of(r);
              std::lock_guard lock(mutex_);
              const std::string key = text_of(body, "idempotency_key");
              // An empty key must stay empty. Scoped, it would become the device name and a bar,
              // the same for all unkeyed creates of that device, and create_id would give them one
              // id.
              OJ answer{{"id", create_id(key.empty() ? key : scoped_key(device_of(r), key))}};
              save_state();
              return json_answer(200, answer);
            })));
  // keyed matters even with a fixed answer: it keeps the write and records a conflict when the key
  // returns with another body. The status path is already taken by the route add_service_routes
  // registered earlier.
  cloud_.on_match("POST", "/api/v1/pos/(orders/[0-9]+/(status|update|mark-paid)|refunds|audit-alert|days/open)",
                  authed(keyed(fixed(200, {{"ok", true}}))));
  // The day close's backup copy: taken and dropped (the device keeps its own).
  cloud_.on("POST", "/api/v1/pos/backup", authed(fixed(200, {{"ok", true}})));

  add_loyalty_routes();

  // A quiet stream: connected, then nothing until it ends cleanly.
  cloud_.on_stream("GET", "/api/v1/pos/stream", 200, [this](const RecordedRequest& r, const ChunkWriter& write) {
    if (bearer(r).empty()) return;
    // A line that starts with a colon is a comment in an event stream, so the device sees a live
    // connection but gets no event.
    if (!write(": baglandi\n\n")) return;
    std::unique_lock lock(mutex_);
    // wait_for releases mutex_ while it sleeps, so other requests go on. It returns after the
    // quiet time or as soon as the destructor has set stopping_.
    stopping_cv_.wait_for(lock, kQuietStream, [this] { return stopping_; });
  });

  cloud_.on("GET", "/api/v1/print/jobs", authed(fixed(200, {{"data", OJ::array()}})));
  cloud_.on("POST", "/api/v1/print/heartbeat", authed(fixed(200, OJ::object())));
  cloud_.on_match("POST", "/api/v1/print/jobs/-?[0-9]+/ack", authed(fixed(200, OJ::object())));

  // What the verification address shows: the stand-in approves by itself, or through its controls.
  cloud_.on("GET", "/cihaz", [](const RecordedRequest&) {
    return CannedResponse{200,
                          "<!doctype html><meta charset=utf-8><title>Morvika deneme bulutu</title>"
                          "<p>Bu yerel bir deneme bulutudur: eşleştirme kodu kendiliğinden onaylanır.</p>",
                          "text/html; charset=utf-8",
                          {}};
  });
}

// Replaces the whole list. Anything but an array becomes an empty one, so a pull always answers
// with a list.
void CloudStandin::set_remote_orders(OJ orders) {
  std::lock_guard lock(mutex_);
  remote_orders_ = orders.is_array() ? std::move(orders) : OJ::array();
}

void CloudStandin::set_customer(const std::string& phone, OJ card) {
  std::lock_guard lock(mutex_);
  customers_[digits_of(phone)] = std::move(card);
}

// Must run before add_routes: the status route here has to win over the general pattern there,
// which answers without recording the kitchen state.
void CloudStandin::add_service_routes() {
  cloud_.on("POST", "/api/v1/pos/coupon/validate", guarded([this](const RecordedRequest& r) { return coupon_validate(r); }));

  // Orders from elsewhere: all of them on every pull, as a cloud does after a change.
  cloud_.on("GET", "/api/v1/pos/orders/pull", guarded([this](const RecordedRequest&) {
              std::lock_guard lock(mutex_);
              return json_answer(200, {{"orders", remote_orders_}, {"has_more", false}});
            }));
  cloud_.on_match("POST", "/api/v1/pos/remote-orders/[0-9]+/prepared", guarded([this](const RecordedRequest& r) {
                    const std::int64_t id = path_number(r.path, 4);
                    OJ body = body_of(r);
                    std::lock_guard lock(mutex_);
                    // Orders are visited by reference, so the flag lands in the stored order and
                    // shows in the next pull. A missing "prepared" sets it to false, and an id
                    // that matches no order still gets ok.
                    for (auto& o : remote_orders_) {
                      if (o.is_object() && o.value("id", std::int64_t{0}) == id)
                        o["kds_prepared"] = body.is_object() && body.value("prepared", false);
                    }
                    return json_answer(200, {{"ok", true}});
                  }));

  // The kitchen's states: what the device sent last for each table order.
  cloud_.on_match("POST", "/api/v1/pos/orders/[0-9]+/status", guarded(keyed([this](const RecordedRequest& r) {
                    OJ body = body_of(r);
                    if (body.is_object() && body.contains("status") && body["status"].is_string()) {
                      std::lock_guard lock(mutex_);
                      // Just the latest status is kept per order. A request without a text status
                      // changes nothing here and is still answered with ok.
                      kitchen_states_[path_number(r.path, 4)] = body["status"].get<std::string>();
                      save_state();
                    }
                    return json_answer(200, {{"ok", true}});
                  })));
  cloud_.on("GET", "/api/v1/pos/orders/kds-prepared", guarded([this](const RecordedRequest&) {
              std::lock_guard lock(mutex_);
              OJ prepared = OJ::array();
              OJ prepping = OJ::array();
              for (const auto& [id, state] : kitchen_states_) {
                if (state == "ready") prepared.push_back(id);
                if (state == "prepping") prepping.push_back(id);
              }
              return json_answer(200, {{"prepared_ids", prepared}, {"prepping_ids", prepping}});
            }));

  cloud_.on("POST", "/api/v1/pos/customer-lookup", guarded([this](const RecordedRequest& r) {
              OJ body = body_of(r);
              std::string phone = body.is_object() && body.contains("phone") && body["phone"].is_string()
                                      ? body["phone"].get<std::string>()
                                      : std::string();
              std::lock_guard lock(mutex_);
              auto it = customers_.find(digits_of(phone));
              if (it == customers_.end()) return json_answer(404, {{"error", "Müşteri bulunamadı."}});
              return json_answer(200, it->second);
            }));
}

void CloudStandin::add_controls() {
  const std::string p(kStandinPrefix);
  // Wraps an action so that it always receives an object: value() throws on anything else, whereas
  // an empty object lets the defaults apply. A result with an "error" key is sent as 400, so an
  // action must not use that key on success.
  auto control = [](std::function<OJ(const OJ&)> act) {
    return [act = std::move(act)](const RecordedRequest& r) {
      OJ body = body_of(r);
      if (!body.is_object()) body = OJ::object();
      OJ out = act(body);
      if (out.is_object() && out.contains("error")) return json_answer(400, out);
      return json_answer(200, out);
    };
  };
  cloud_.on("POST", p + "/device/approval", control([this](const OJ& b) {
              std::string mode = b.value("mode", "");
              if (mode != "auto" && mode != "manual") return OJ{{"error", "mode: auto ya da manual"}};
              set_manual_approval(mode == "manual");
              return OJ{{"mode", mode}};
            }));
  cloud_.on("POST", p + "/device/decide", control([this](const OJ& b) {
              std::string decision = b.value("decision", "");
              if (decision != "approve" && decision != "deny" && decision != "expire")
                return OJ{{"error", "decision: approve, deny ya da expire"}};
              return OJ{{"decided", decide(decision)}};
            }));
  cloud_.on("POST", p + "/device/fail", control([this](const OJ& b) {
              std::string call = b.value("call", "");
              int status = b.value("status", 0);
              int times = b.value("times", 1);
              // Only authorize and token consult injected_failure, so a failure queued for another
              // call would never be used up.
              if ((call != "authorize" && call != "token") || (status != 429 && status != 500) || times < 1)
                return OJ{{"error", "call: authorize|token, status: 429|500, times >= 1"}};
              fail_next(call, status, times);
              return OJ{{"call", call}, {"status", status}, {"times", times}};
            }));
  cloud_.on("POST", p + "/device/verification", control([this](const OJ& b) {
              std::string uri = b.value("uri", "");
              if (!uri.starts_with("https://") && !uri.starts_with("http://"))
                return OJ{{"error", "uri: bir http(s) adresi"}};
              set_verification_uri(uri);
              return OJ{{"uri", uri}};
            }));
  cloud_.on("POST", p + "/loyalty/card", control([this](const OJ& b) {
              std::string phone = b.value("phone", "");
              std::int64_t target = b.value("target_stamps", std::int64_t{10});
              // A target of 0 would let each stamp earn a reward, since the count is compared
              // after it has been raised.
              if (phone.empty() || target < 1) return OJ{{"error", "phone gerekli, target_stamps >= 1"}};
              set_loyalty_card(phone, b.value("stamp_count", std::int64_t{0}), target,
                               b.value("available_rewards", std::int64_t{0}), b.value("reward", "Bedava Türk Kahvesi"));
              return OJ{{"phone", phone}};
            }));
  cloud_.on("POST", p + "/loyalty/refuse", control([this](const OJ& b) {
              std::string error = b.value("error", "");
              int times = b.value("times", 1);
              if (error.empty() || times < 1) return OJ{{"error", "error gerekli, times >= 1"}};
              refuse_next_redemptions(error, times);
              return OJ{{"times", times}};
            }));
  cloud_.on("POST", p + "/reservations", control([this](const OJ& b) {
              const OJ list = b.value("reservations", OJ());
              if (!list.is_array()) return OJ{{"error", "reservations: bir liste"}};
              set_reservations(list.dump());
              return OJ{{"reservations", list.size()}};
            }));
  cloud_.on("POST", p + "/remote-orders", control([this](const OJ& b) {
              if (!b.contains("orders") || !b["orders"].is_array()) return OJ{{"error", "orders: bir liste"}};
              set_remote_orders(b["orders"]);
              return OJ{{"count", b["orders"].size()}};
            }));
  cloud_.on("POST", p + "/customers", control([this](const OJ& b) {
              std::string phone = b.value("phone", "");
              // A phone without digits would be stored under "", where a lookup that names no
              // number would find it.
              if (digits_of(phone).empty() || !b.contains("card") || !b["card"].is_object())
                return OJ{{"error", "phone: bir numara, card: bir nesne"}};
              set_customer(phone, b["card"]);
              return OJ{{"phone", phone}};
            }));
  cloud_.on("POST", p + "/coupons", control([this](const OJ& b) {
              std::string code = b.value("code", "");
              std::int64_t campaign = b.value("campaign_id", std::int64_t{0});
              std::int64_t discount = b.value("discount_cents", std::int64_t{0});
              if (code.empty() || campaign < 1 || discount < 1)
                return OJ{{"error", "code gerekli, campaign_id >= 1, discount_cents >= 1"}};
              set_coupon(code, campaign, b.value("campaign_name", "Kupon"), discount);
              return OJ{{"code", code}};
            }));
  cloud_.on("GET", p + "/state", [this](const RecordedRequest&) {
    return CannedResponse{200, state_json(), "application/json", {}};
  });
  cloud_.on("GET", p + "/requests", [this](const RecordedRequest&) {
    return CannedResponse{200, request_log_json(), "application/json", {}};
  });
  cloud_.on("DELETE", p + "/requests", [this](const RecordedRequest&) {
    clear_request_log();
    return CannedResponse{204, "", "application/json", {}};
  });
}

std::string CloudStandin::request_log_json() const {
  // The log is copied before mutex_ is taken, and the tokens and start position are copied under
  // it, so the loop and the dump run without holding the lock.
  auto all = cloud_.requests();
  std::set<std::string> issued;
  std::size_t start = 0;
  {
    std::lock_guard lock(mutex_);
    issued = tokens_;
    start = log_start_;
  }
  OJ out = OJ::array();
  for (std::size_t i = start; i < all.size(); ++i) {
    const auto& r = all[i];
    if (r.path.starts_with(kStandinPrefix)) continue;
    std::string token = bearer(r);
    OJ body = r.body.empty() ? OJ() : body_of(r);
    const bool text = is_utf8(r.body);
    // Text that isn't JSON is logged as a string. A body that is neither stays null here and is
    // added below as base64, because dump() would throw on its bytes.
    if (!r.body.empty() && body.is_null() && text) body = r.body;
    OJ entry{{"method", r.method},
             {"path", r.path},
             {"query", r.query},
             {"body", body},
             {"auth", token.empty()            ? "none"
                      : issued.contains(token) ? "issued"
                                               : "other"},
             {"device", device_of(r)}};
    // A body that is no text (a backup's bytes) is logged whole, as base64.
    if (!text) entry["body_base64"] = base64(r.body);
    out.push_back(std::move(entry));
  }
  return out.dump();
}

void CloudStandin::clear_request_log() {
  // The server's own log stays as it is. Moving log_start_ to its present length hides the older
  // entries from request_log_json, and later requests show as usual.
  auto n = cloud_.requests().size();
  std::lock_guard lock(mutex_);
  log_start_ = n;
}

// ---- checks and the tables they hold ----------------------------------------------------------------------

namespace {

// Changes ASCII letters only, whatever the locale. The bytes of a multi-byte UTF-8 character are
// all 0x80 or above, so they pass through whole.
std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// 0 stands for no table. Table ids start at 1, so a check with 0 marks none as occupied.
std::int64_t table_of(const OJ& body) {
  return body.is_object() && body.contains("table_id") && body["table_id"].is_number_integer()
             ? body["table_id"].get<std::int64_t>()
             : 0;
}

}  // namespace

// A table is taken while a check the device sent is open on it, as the cloud's own table list says.
OJ CloudStandin::tables_answer() const {
  // The list is rebuilt for each request and the status worked out from checks_, so nothing has to
  // be reset when a check closes or moves. Once the only check on table 2 is closed, the next
  // answer shows it as "available".
  OJ out = base_tables();
  std::lock_guard lock(mutex_);
  for (auto& t : out) {
    const std::int64_t id = t["id"].get<std::int64_t>();
    for (const auto& [server_id, check] : checks_) {
      if (check.table_id == id && check.status == "open") t["status"] = "occupied";
    }
  }
  return out;
}

// Orders and checks draw from one counter, so they never share a new id. A known key returns its
// earlier id and leaves the counter alone; an empty key takes a new id each time. The caller holds
// mutex_.
std::int64_t CloudStandin::create_id(const std::string& key) {
  if (key.empty()) return next_server_id_++;
  auto [it, added] = created_by_key_.try_emplace(key, next_server_id_);
  if (added) ++next_server_id_;
  return it->second;
}

// Makes a write repeatable: the first successful answer is kept under device and key and sent
// again without running the handler. Requests without a key run the handler each time.
std::function<CannedResponse(const RecordedRequest&)> CloudStandin::keyed(
    std::function<CannedResponse(const RecordedRequest&)> answer) {
  return [this, answer = std::move(answer)](const RecordedRequest& r) {
    const std::string key = text_of(body_of(r), "idempotency_key");
    if (key.empty()) return answer(r);
    const std::string scoped = scoped_key(device_of(r), key);
    {
      std::lock_guard lock(mutex_);
      if (auto kept = writes_by_key_.find(scoped); kept != writes_by_key_.end()) {
        // Bodies are compared byte for byte. A different body under a known key still gets the
        // first answer, but both versions are noted and appear in state_json as a conflict.
        if (kept->second.body != r.body) key_conflicts_.push_back({scoped, kept->second.body, r.body});
        return CannedResponse{kept->second.status, kept->second.answer, "application/json", {}};
      }
    }
    // The lock has to be released by now, because the handlers take mutex_ themselves.
    CannedResponse given = answer(r);
    // Only what the cloud took holds the key: a refused write may come again.
    if (given.status >= 200 && given.status < 300) {
      std::lock_guard lock(mutex_);
      writes_by_key_.try_emplace(scoped, KeptWrite{r.body, given.status, given.body});
      save_state();
    }
    return given;
  };
}

std::string CloudStandin::state_json() const {
  std::lock_guard lock(mutex_);
  OJ checks = OJ::array();
  for (const auto& [id, c] : checks_) checks.push_back({{"id", id}, {"table_id", c.table_id}, {"status", c.status}});
  OJ days = OJ::array();
  for (const auto& [at, day] : days_)
    days.push_back({{"device", at.first}, {"local_day_id", at.second}, {"key", day.key}, {"z", day.z}});
  OJ conflicts = OJ::array();
  for (const auto& c : key_conflicts_) {
    // Splits at the bar scoped_key put in: "d12|a|b" gives device "d12" and key "a|b".
    const auto bar = c.scoped_key.find('|');
    conflicts.push_back({{"device", c.scoped_key.substr(0, bar)},
                         {"key", c.scoped_key.substr(bar + 1)},
                         {"first", c.first},
                         {"again", c.again}});
  }
  return OJ{{"checks", checks}, {"days", days}, {"key_conflicts", conflicts}}.dump(-1, ' ', false,
                                                                                    OJ::error_handler_t::replace);
}

void CloudStandin::add_check_routes() {
  cloud_.on("POST", "/api/v1/pos/sessions", guarded(keyed([this](const RecordedRequest& r) {
              OJ body = body_of(r);
              std::lock_guard lock(mutex_);
              const std::string plain = text_of(body, "idempotency_key");
              const std::string key = plain.empty() ? plain : scoped_key(device_of(r), plain);
              // This handler saves before keyed stores the answer, so a restart in between leaves
              // the id known but no kept answer. A repeat then gets the same id, and its check
              // keeps the table and status it has instead of being opened anew.
              const bool again = !key.empty() && created_by_key_.contains(key);
              const std::int64_t id = create_id(key);
              if (!again) checks_[id] = Check{table_of(body), "open"};
              save_state();
              return json_answer(200, {{"id", id}});
            })));
  // A day's close: the Z the device last sent under a new key stands for the day.
  cloud_.on("POST", "/api/v1/pos/days", guarded(keyed([this](const RecordedRequest& r) {
              OJ body = body_of(r);
              // Without a day id the Z can't be filed. keyed doesn't keep the 422, so the same key
              // may come again with a corrected body.
              if (!body.is_object() || !body.contains("local_day_id") || !body["local_day_id"].is_number_integer())
                return json_answer(422, {{"error", "local_day_id gerekli"}});
              std::lock_guard lock(mutex_);
              // Filed by device and day, so two devices can use the same day number, and a later
              // close of one day replaces the earlier. A repeat under a kept key is answered by
              // keyed and doesn't get here.
              days_[{device_of(r), body["local_day_id"].get<std::int64_t>()}] =
                  KeptDay{text_of(body, "idempotency_key"), body};
              return json_answer(200, {{"ok", true}});
            })));
  // One terminal: every table it asks for is its own to open.
  cloud_.on("POST", "/api/v1/pos/sessions/claim", guarded([](const RecordedRequest&) {
              return json_answer(200, OJ::object());
            }));
  cloud_.on_match("POST", "/api/v1/pos/sessions/[0-9]+/(close|write-off|merge|reopen|transfer)",
                  guarded(keyed([this](const RecordedRequest& r) {
                    // Has no entry for "transfer", which is handled apart. The route pattern lets
                    // through just these four actions besides it, so at() always finds its key.
                    static const std::map<std::string, std::string> kStatus{
                        {"close", "closed"}, {"write-off", "written_off"}, {"merge", "merged"}, {"reopen", "open"}};
                    const std::int64_t id = path_number(r.path, 4);
                    const std::string action = r.path.substr(r.path.rfind('/') + 1);
                    OJ body = body_of(r);
                    std::lock_guard lock(mutex_);
                    Check& check = checks_[id];
                    if (action == "transfer") {
                      // A transfer moves the check and leaves its status alone, except that an
                      // empty status, as on an entry just made for an unknown id, becomes open.
                      // Without a table id the check stays where it is.
                      if (table_of(body) != 0) check.table_id = table_of(body);
                      if (check.status.empty()) check.status = "open";
                    } else {
                      check.status = kStatus.at(action);
                    }
                    save_state();
                    return json_answer(200, {{"ok", true}});
                  })));
}

void CloudStandin::set_coupon(const std::string& code, std::int64_t campaign_id, const std::string& campaign_name,
                              std::int64_t discount_cents) {
  std::lock_guard lock(mutex_);
  coupons_[upper_ascii(code)] = Coupon{campaign_id, campaign_name, discount_cents};
}

CannedResponse CloudStandin::coupon_validate(const RecordedRequest& r) {
  OJ body = body_of(r);
  std::string code = upper_ascii(text_of(body, "code"));
  std::lock_guard lock(mutex_);
  auto found = coupons_.find(code);
  if (found == coupons_.end()) return json_answer(200, {{"ok", false}, {"error", "Kupon geçersiz."}});
  const Coupon& c = found->second;
  return json_answer(200, {{"ok", true},
                           {"campaign_id", c.campaign_id},
                           {"campaign_name", c.campaign_name},
                           {"discount_cents", c.discount_cents}});
}

// Runs from the constructor with mutex_ held. No file name or no readable file means an empty
// start, and a list absent from the file counts as empty.
void CloudStandin::load_state() {
  if (state_file_.empty()) return;
  std::ifstream in(state_file_);
  if (!in) return;
  OJ state = OJ::parse(in, nullptr, false);
  if (!state.is_object()) {
    std::fprintf(stderr, "cloud stand-in: %s is not its state; starting afresh\n", state_file_.c_str());
    return;
  }
  // The counter never drops below its initial value, and carrying it over keeps new ids from
  // colliding with those already given out.
  next_server_id_ = std::max<std::int64_t>(next_server_id_, state.value("next_server_id", std::int64_t{0}));
  for (const auto& c : state.value("checks", OJ::array())) {
    if (!c.is_object()) continue;
    checks_[c.value("id", std::int64_t{0})] = Check{c.value("table_id", std::int64_t{0}), c.value("status", "")};
  }
  for (const auto& k : state.value("kitchen", OJ::array())) {
    if (k.is_object()) kitchen_states_[k.value("order_id", std::int64_t{0})] = k.value("status", "");
  }
  for (const auto& c : state.value("created", OJ::array())) {
    if (c.is_object()) created_by_key_[c.value("key", "")] = c.value("id", std::int64_t{0});
  }
  // With these restored, a write first sent before the restart is still recognised when it comes
  // again.
  for (const auto& w : state.value("writes", OJ::array())) {
    if (!w.is_object()) continue;
    writes_by_key_[w.value("key", "")] = KeptWrite{w.value("body", ""), w.value("status", 200), w.value("answer", "")};
  }
  for (const auto& d : state.value("days", OJ::array())) {
    if (!d.is_object()) continue;
    days_[{d.value("device", ""), d.value("local_day_id", std::int64_t{0})}] =
        KeptDay{d.value("key", ""), d.value("z", OJ())};
  }
}

// Writes the whole saved state anew on each call; the caller holds mutex_. The keys must match
// those load_state reads. Without a file name it does nothing.
void CloudStandin::save_state() const {
  if (state_file_.empty()) return;
  OJ checks = OJ::array();
  for (const auto& [id, c] : checks_) checks.push_back({{"id", id}, {"table_id", c.table_id}, {"status", c.status}});
  OJ kitchen = OJ::array();
  for (const auto& [id, status] : kitchen_states_) kitchen.push_back({{"order_id", id}, {"status", status}});
  OJ created = OJ::array();
  for (const auto& [key, id] : created_by_key_) created.push_back({{"key", key}, {"id", id}});
  OJ writes = OJ::array();
  for (const auto& [key, w] : writes_by_key_)
    writes.push_back({{"key", key}, {"body", w.body}, {"status", w.status}, {"answer", w.answer}});
  OJ days = OJ::array();
  for (const auto& [at, day] : days_)
    days.push_back({{"device", at.first}, {"local_day_id", at.second}, {"key", day.key}, {"z", day.z}});
  OJ state{{"next_server_id", next_server_id_}, {"checks", checks},  {"kitchen", kitchen},
           {"created", created},                {"writes", writes}, {"days", days}};
  // A stand-in killed in the middle of a write keeps its last whole state.
  auto partial = state_file_;
  partial += ".partial";
  {
    // The inner block closes the stream, and so flushes it, before the rename below. A write the
    // stream reports as failed returns early and leaves the old file in place.
    std::ofstream out(partial, std::ios::trunc);
    out << state.dump(1, ' ', false, OJ::error_handler_t::replace);
    if (!out) return;
  }
  std::error_code ec;
  // On POSIX systems the rename replaces the old file in one step. The error_code overload doesn't
  // throw, so a failed rename doesn't disturb the request being answered.
  std::filesystem::rename(partial, state_file_, ec);
}

// ---- loyalty stamp cards ------------------------------------------------------------------------------------

namespace {

// A second stamp for the same card within this time is taken for a double tap unless forced.
constexpr auto kStampThrottle = std::chrono::minutes(2);

// Cards are kept by the phone's digits, so "0555 111 22 33" and "05551112233" are one card.
std::string phone_key(const OJ& body) {
  std::string digits;
  if (body.is_object() && body.contains("phone") && body["phone"].is_string())
    for (char c : body["phone"].get<std::string>())
      if (c >= '0' && c <= '9') digits += c;
  return digits;
}

}  // namespace

void CloudStandin::set_loyalty_card(const std::string& phone, std::int64_t stamp_count, std::int64_t target_stamps,
                                    std::int64_t available_rewards, const std::string& reward) {
  std::lock_guard lock(mutex_);
  // The number is wrapped in an object so that phone_key reduces it just as it does for requests.
  // An existing card is changed in place: its total_rewards and last_stamp stay as they were.
  LoyaltyCard& card = loyalty_cards_[phone_key(OJ{{"phone", phone}})];
  card.stamp_count = stamp_count;
  card.target_stamps = target_stamps;
  card.available_rewards = available_rewards;
  card.reward = reward;
}

// Each entry makes loyalty_redeem refuse one new redemption with this text, in the order queued.
void CloudStandin::refuse_next_redemptions(const std::string& error, int times) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < times; ++i) redeem_refusals_.push_back(error);
}

namespace {

// The answer to a lookup or a stamp: the card as it stands after the call.
template <class Card>
OJ card_answer(const OJ& body, const Card& card, bool ok, bool throttled, bool earned) {
  return {{"ok", ok},
          {"throttled", throttled},
          {"phone", text_of(body, "phone")},
          {"card",
           {{"stamp_count", card.stamp_count},
            {"total_rewards", card.total_rewards},
            {"target_stamps", card.target_stamps},
            {"reward_earned", earned},
            {"available_rewards", card.available_rewards}}},
          {"reward", card.reward}};
}

}  // namespace

// These routes don't go through guarded or keyed. Each handler checks the token itself, and stamps
// and redemptions carry their own ids against repeats.
void CloudStandin::add_loyalty_routes() {
  cloud_.on("POST", "/api/v1/pos/loyalty/lookup", [this](const RecordedRequest& r) { return loyalty_lookup(r); });
  cloud_.on("POST", "/api/v1/pos/loyalty/stamp", [this](const RecordedRequest& r) { return loyalty_stamp(r); });
  cloud_.on("POST", "/api/v1/pos/loyalty/redeem", [this](const RecordedRequest& r) { return loyalty_redeem(r); });
}

CannedResponse CloudStandin::loyalty_lookup(const RecordedRequest& r) {
  if (auto refused = refuse_unauthenticated(r)) return *refused;
  OJ body = body_of(r);
  std::lock_guard lock(mutex_);
  // operator[] creates a card for a number not seen before, so a lookup always has one to answer
  // with.
  return json_answer(200, card_answer(body, loyalty_cards_[phone_key(body)], true, false, false));
}

// A stamp sent again with its own id (a queued stamp pushed twice) counts once.
CannedResponse CloudStandin::loyalty_stamp(const RecordedRequest& r) {
  if (auto refused = refuse_unauthenticated(r)) return *refused;
  OJ body = body_of(r);
  bool force = body.is_object() && body.value("force", false);
  std::string stamp_id = text_of(body, "client_stamp_id");
  std::lock_guard lock(mutex_);
  LoyaltyCard& card = loyalty_cards_[phone_key(body)];
  auto now = std::chrono::steady_clock::now();
  // Tested before the throttle so that a stamp pushed again isn't reported as throttled: it is
  // answered ok, with the card unchanged.
  bool repeated = !stamp_id.empty() && stamp_ids_.contains(stamp_id);
  // The limit runs from the last stamp that counted, as a throttled one doesn't move last_stamp.
  // steady_clock isn't affected by changes to the system time.
  bool throttled = !repeated && !force && card.last_stamp && now - *card.last_stamp < kStampThrottle;
  bool earned = false;
  if (!repeated && !throttled) {
    // The id is remembered only for a stamp that counts. A throttled one can be sent again with
    // the same id and force, and then counts.
    if (!stamp_id.empty()) stamp_ids_.insert(stamp_id);
    card.last_stamp = now;
    // With a target of 10 and nine stamps on the card, the next makes 10: the count returns to 0
    // and both reward counters go up by one.
    if (++card.stamp_count >= card.target_stamps) {
      card.stamp_count = 0;
      ++card.total_rewards;
      ++card.available_rewards;
      earned = true;
    }
  }
  return json_answer(200, card_answer(body, card, !throttled, throttled, earned));
}

// A redemption sent again with its id is answered as the first time, and uses nothing more.
CannedResponse CloudStandin::loyalty_redeem(const RecordedRequest& r) {
  if (auto refused = refuse_unauthenticated(r)) return *refused;
  OJ body = body_of(r);
  std::string id = text_of(body, "client_redemption_id");
  std::lock_guard lock(mutex_);
  // Must come before the refusals and the balance check: a repeat needs its first answer even when
  // no rewards are left, and it must not use up a queued refusal. An empty id never matches.
  if (auto done = redemptions_.find(id); !id.empty() && done != redemptions_.end()) {
    // The stored text is the first answer, so available_rewards shows the balance of that time;
    // only "already" changes.
    OJ again = OJ::parse(done->second);
    again["already"] = true;
    return json_answer(200, again);
  }
  if (!redeem_refusals_.empty()) {
    std::string error = redeem_refusals_.front();
    redeem_refusals_.pop_front();
    return json_answer(409, {{"ok", false}, {"error", error}});
  }
  LoyaltyCard& card = loyalty_cards_[phone_key(body)];
  if (card.available_rewards < 1) return json_answer(409, {{"ok", false}, {"error", "Kullanılabilir ödül yok."}});
  --card.available_rewards;
  OJ answer{{"ok", true},
            {"redeemed", true},
            {"already", false},
            {"available_rewards", card.available_rewards},
            {"reward", card.reward},
            {"reward_item_id", nullptr}};
  // Only a successful redemption is stored, so one refused with 409 can be tried again under the
  // same id.
  if (!id.empty()) redemptions_[id] = answer.dump();
  return json_answer(200, answer);
}

}  // namespace morvika::testing
