/*
 * Plays the cloud for the till: GET and POST requests reach one handler, which lets the current
 * mode decide whether to fail, stall, lose an answer or serve old data. Pushes change the checks,
 * QR orders and online money kept here, and the GET answers are built from that same state. The
 * test steps set up the menu, QR orders and payments through the public methods, then read back
 * what was taken and which keys or order numbers came with differing contents. One mutex guards
 * the state; some private helpers take it and others expect it held.
 */
#include "evenings/sim_cloud.hpp"

#include <chrono>
#include <regex>

#include "fakes/cloud_standin.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::evenings {
namespace {

using testing::CannedResponse;
using testing::RecordedRequest;

constexpr std::int64_t kTenantId = 1;
// Tables are numbered 1 to 6 in the answer; a check on another number would not appear there.
constexpr int kTables = 6;
// Longer than the till waits for a sync run in a silent round (World::kSilentSyncLimit).
constexpr auto kSilence = std::chrono::milliseconds(900);

CannedResponse answer(int status, const Json& body) {
  return {status, to_text(body), "application/json", {}};
}

Json body_of(const RecordedRequest& r) {
  // An empty body becomes an empty object and an unreadable one a null value; the helpers below
  // take both and fall back to their defaults.
  if (r.body.empty()) return Json::object();
  return parse_json(r.body).value_or(Json());
}

std::int64_t integer(const Json& o, const char* key) {
  // Absent, null and non-integer values all read as 0, which the callers treat as no table or a
  // sync from the beginning.
  if (!o.is_object()) return 0;
  auto it = o.find(key);
  return it != o.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Changes accepted as sent: the delta syncs' verdicts.
Json accept_all(const Json& changes) {
  // A change without a text `uid` gets no verdict, and anything but an array gives an empty list
  // rather than an error.
  Json applied = Json::array();
  if (!changes.is_array()) return applied;
  for (const Json& c : changes) {
    if (c.is_object() && c.contains("uid") && c["uid"].is_string())
      applied.push_back(Json{{"uid", c["uid"]}, {"accepted", true}});
  }
  return applied;
}

Json member_or(const Json& o, const char* key, Json fallback) {
  // Presence is checked first because `operator[]` on a const object may not be asked for a key it
  // lacks.
  if (!o.is_object() || !o.contains(key)) return fallback;
  return o[key];
}

}  // namespace

SimCloud::SimCloud() {
  // The handlers hold `this`, so the object must stay where it was built for as long as requests
  // can arrive.
  cloud_.on_match("GET", ".*", [this](const RecordedRequest& r) { return handle(r); });
  cloud_.on_match("POST", ".*", [this](const RecordedRequest& r) { return handle(r); });
}

SimCloud::~SimCloud() = default;

void SimCloud::set_mode(CloudMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

CloudMode SimCloud::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

void SimCloud::menu_category(std::string uid, std::string name) {
  std::lock_guard lock(mutex_);
  categories_[std::move(uid)] = std::move(name);
}

void SimCloud::menu_put(CloudMenuItem item) {
  std::lock_guard lock(mutex_);
  // Each put takes the next revision, even for an unchanged item. Only one earlier version is kept
  // per item, for the stale menu: after puts at revisions 1, 4 and 6 it holds revision 4.
  item.rev = ++menu_rev_;
  if (auto was = menu_.find(item.uid); was != menu_.end()) previous_[item.uid] = was->second;
  menu_[item.uid] = std::move(item);
}

std::vector<CloudMenuItem> SimCloud::menu() const {
  // Hands out copies made under the lock, so the caller can go through them while requests keep
  // changing the menu.
  std::lock_guard lock(mutex_);
  std::vector<CloudMenuItem> out;
  for (const auto& [uid, item] : menu_) out.push_back(item);
  return out;
}

std::map<std::int64_t, CloudCheck> SimCloud::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

std::optional<CloudCheck> SimCloud::open_check_on(std::int64_t table_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, c] : checks_) {
    if (c.table_id == table_id && c.status == "open") return c;
  }
  return std::nullopt;
}

std::int64_t SimCloud::place_qr_order(std::int64_t table_id, Json items, double total, std::string created_at) {
  std::lock_guard lock(mutex_);
  // 0 stands for no open check: such an order keeps that 0 and is not picked up by a check opened
  // later. The link is what transfers, closes and reopens match on, not the table.
  std::int64_t check = 0;
  for (const auto& [id, c] : checks_) {
    if (c.table_id == table_id && c.status == "open") check = id;
  }
  CloudQrOrder o;
  // QR orders draw from the same counter as pushed checks and orders, so their ids do not clash.
  o.id = next_id_++;
  o.table_id = table_id;
  o.check_server_id = check;
  o.items = std::move(items);
  o.total = total;
  o.created_at = std::move(created_at);
  qr_orders_.push_back(o);
  return o.id;
}

void SimCloud::pay_online(std::int64_t table_id, double amount) {
  std::lock_guard lock(mutex_);
  std::int64_t check = 0;
  for (const auto& [id, c] : checks_) {
    if (c.table_id == table_id && c.status == "open") check = id;
  }
  // Money adds up only while it is for the same check. With 50 and then 30 paid for check 7 the
  // table shows 80; 20 paid once check 9 is the open one starts again from 0 and shows 20.
  if (online_check_[table_id] != check) online_paid_[table_id] = 0;
  online_check_[table_id] = check;
  online_paid_[table_id] += amount;
}

std::vector<KeyConflict> SimCloud::key_conflicts() const {
  std::lock_guard lock(mutex_);
  return conflicts_;
}

std::vector<KeyConflict> SimCloud::number_conflicts() const {
  std::lock_guard lock(mutex_);
  return number_conflicts_;
}

std::int64_t SimCloud::pushes_taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

void SimCloud::remember_before_close(std::int64_t table_id) {
  // Expects the mutex held and must run before the close touches anything. It keeps the table's
  // money, its check and its still open QR orders as they were, for the late mode to serve; a
  // later close on the table replaces the snapshot.
  Before b;
  b.online_paid = online_paid_[table_id];
  b.online_check = online_check_[table_id];
  for (const auto& o : qr_orders_) {
    if (o.table_id == table_id && o.session_status == "open") b.orders.push_back(o);
  }
  before_close_[table_id] = std::move(b);
}

void SimCloud::note_key(const std::string& path, const Json& body) {
  if (!body.is_object() || !body.contains("idempotency_key") || !body["idempotency_key"].is_string()) return;
  const std::string key = body["idempotency_key"].get<std::string>();
  // The path is part of the content, so one key used on two paths is a conflict even with equal
  // bodies.
  const std::string content = path + " " + to_text(body);
  // Later contents are compared with the first one and do not replace it. A repeat with the same
  // content passes silently, as a retry should. The mutex must already be held.
  auto [it, added] = first_content_.try_emplace(key, content);
  if (!added && it->second != content) conflicts_.push_back({key, it->second, content});
}

CannedResponse SimCloud::handle(const RecordedRequest& r) {
  // `mode()` takes and releases the mutex itself, so the handler holds nothing here and the
  // branches below can lock again. A failing or silent cloud answers before reading the body, so
  // nothing of the request is recorded.
  CloudMode mode = this->mode();
  if (mode == CloudMode::failing) return {500, "Internal Server Error", "text/plain", {}};
  if (mode == CloudMode::silent) {
    CannedResponse held{503, "", "text/plain", {}};
    held.delay = kSilence;
    return held;
  }
  const Json body = body_of(r);
  const std::string& p = r.path;
  if (r.method == "GET") {
    if (p == "/api/v1/pos/capabilities") {
      Json caps = testing::full_capabilities(format_z(now()));
      {
        std::lock_guard lock(mutex_);
        caps["vat_discount_method"] = vat_discount_method_;
      }
      return answer(200, Json{{"data", caps}});
    }
    if (p == "/api/v1/pos/staff") return answer(200, Json{{"data", {{"staff", Json::array()}}}});
    if (p == "/api/v1/pos/tables") return answer(200, Json{{"data", tables_answer()}});
    if (p == "/api/v1/pos/orders/pull") return answer(200, Json{{"orders", orders_answer()}, {"has_more", false}});
    if (p == "/api/v1/pos/reservations/upcoming") return answer(200, Json{{"data", Json::array()}});
    if (p == "/api/v1/pos/orders/kds-prepared")
      return answer(200, Json{{"prepared_ids", Json::array()}, {"prepping_ids", Json::array()}});
    return answer(404, Json{{"error", "yok"}});
  }
  if (p == "/api/v1/pos/menu/sync") {
    // `menu_answer` does not lock, unlike `tables_answer` and `orders_answer`, which lock for
    // themselves; taking the mutex around those would deadlock.
    std::lock_guard lock(mutex_);
    return answer(200, menu_answer(body));
  }
  // Everything sent is accepted and nothing comes back: the delta is empty and the cursor is the
  // till's own `since`, so this sync does not move it on. Movements are acknowledged by `uid`
  // alone.
  if (p == "/api/v1/pos/stock/sync") {
    Json movements = Json::array();
    for (const Json& m : member_or(body, "movements", Json::array()))
      if (m.is_object() && m.contains("uid")) movements.push_back(m["uid"]);
    return answer(200, Json{{"stock_applied", accept_all(member_or(body, "stock_changes", Json()))},
                            {"recipe_applied", accept_all(member_or(body, "recipe_changes", Json()))},
                            {"movements_applied", movements},
                            {"delta",
                             {{"stock_items", Json::array()},
                              {"recipes", Json::array()},
                              {"menu_item_bundles", Json::array()}}},
                            {"next_cursor", integer(body, "since")}});
  }
  if (p == "/api/v1/pos/ar/sync") {
    return answer(200, Json{{"applied", accept_all(member_or(body, "changes", Json()))},
                            {"delta", Json::array()},
                            {"next_cursor", integer(body, "since")}});
  }
  if (p == "/api/v1/pos/businesses/sync")
    return answer(200, Json{{"businesses", member_or(body, "businesses", Json::array())}});
  if (p == "/api/v1/pos/expenses/sync") return answer(200, Json{{"skipped", Json::array()}});
  if (p == "/api/v1/pos/sessions/claim") return answer(200, Json::object());
  if (p == "/api/v1/pos/backup") return answer(200, Json{{"ok", true}});
  // Reached only by paths not answered above, so GETs and the syncs still get their normal answers
  // in this mode.
  if (mode == CloudMode::answer_lost) {
    // The cloud takes the push; the till never hears that it did.
    push(r, body);
    return {500, "Internal Server Error", "text/plain", {}};
  }
  return push(r, body);
}

CannedResponse SimCloud::push(const RecordedRequest& r, const Json& body) {
  static const std::regex kCheckAction(R"(/api/v1/pos/sessions/([0-9]+)/(close|write-off|merge|reopen|transfer))");
  static const std::regex kOrderAction(R"(/api/v1/pos/orders/([0-9]+)/(status|update|mark-paid))");
  // Held for the whole push, so the key check, the new id and the change to the checks are seen
  // together; `note_key` and `remember_before_close` rely on it.
  std::lock_guard lock(mutex_);
  const std::string& p = r.path;
  std::smatch m;
  if (p == "/api/v1/pos/sessions" || p == "/api/v1/pos/orders") {
    note_key(p, body);
    // Counts requests, not rows: a retry under a known key counts again, and so does a push whose
    // answer is then lost.
    ++taken_;
    const std::string key = body.is_object() && body.contains("idempotency_key") && body["idempotency_key"].is_string()
                                ? body["idempotency_key"].get<std::string>()
                                : std::string();
    // The key decides the id, which makes creation repeatable. With `next_id_` at 5, key "a" gets
    // 5 and the counter goes to 6; "a" sent again gets 5 and the counter stays. This is how a till
    // that lost the answer still learns the right id.
    auto [it, added] = created_by_key_.try_emplace(key.empty() ? std::to_string(next_id_) : key, next_id_);
    if (added) ++next_id_;
    if (p == "/api/v1/pos/orders" && body.contains("order") && body["order"].is_object() &&
        body["order"].contains("local_order_ref") && body["order"]["local_order_ref"].is_string() && !key.empty()) {
      const std::string number = body["order"]["local_order_ref"].get<std::string>();
      // An order number belongs to the first key that brought it. A retry has the same key and
      // passes; the same number under another key is recorded as a conflict, though the order is
      // still answered with its id.
      auto [known, first] = key_of_number_.try_emplace(number, key);
      if (!first && known->second != key) number_conflicts_.push_back({number, known->second, key});
    }
    // Only the first creation writes the check. Writing it on a retry would set a check that has
    // since been closed or moved back to open on its old table.
    if (added && p == "/api/v1/pos/sessions") {
      checks_[it->second] =
          CloudCheck{it->second, integer(body, "local_session_id"), integer(body, "table_id"), "open"};
    }
    return answer(200, Json{{"id", it->second}});
  }
  if (std::regex_match(p, m, kCheckAction)) {
    note_key(p, body);
    ++taken_;
    const std::int64_t id = std::stoll(m[1].str());
    const std::string action = m[2].str();
    auto found = checks_.find(id);
    // An unknown check is answered as done, with its key noted and the push counted, but no state
    // changes.
    if (found == checks_.end()) return answer(200, Json{{"ok", true}});
    CloudCheck& check = found->second;
    // A transfer to table 0 or to the check's own table does nothing; without that guard the last
    // two assignments would wipe the money just copied. When check 7 with 50 paid goes from table
    // 2 to table 4, table 4 shows 50 for check 7 and table 2 goes back to 0 with no check.
    if (action == "transfer") {
      // The check's QR orders and online money go with it to its new table.
      if (std::int64_t to = integer(body, "table_id"); to != 0 && to != check.table_id) {
        for (auto& o : qr_orders_) {
          if (o.check_server_id == id) o.table_id = to;
        }
        if (online_check_[check.table_id] == id) {
          online_paid_[to] = online_paid_[check.table_id];
          online_check_[to] = id;
          online_paid_[check.table_id] = 0;
          online_check_[check.table_id] = 0;
        }
        check.table_id = to;
      }
    } else if (action == "reopen") {
      // The check's QR orders are its own again.
      check.status = "open";
      for (auto& o : qr_orders_) {
        if (o.check_server_id == id) o.session_status = "open";
      }
    } else {
      // Comes first because the lines below close the orders and clear the money; taken
      // afterwards, the snapshot would have neither.
      remember_before_close(check.table_id);
      // The pattern lets through no other actions, so what remains here is the write-off.
      check.status = action == "close" ? "closed" : action == "merge" ? "merged" : "written_off";
      // The check's QR orders and online money end with it.
      for (auto& o : qr_orders_) {
        if (o.check_server_id == id) o.session_status = "closed";
      }
      // Money held for a different check on the same table is left alone.
      if (online_check_[check.table_id] == id) online_paid_[check.table_id] = 0;
    }
    return answer(200, Json{{"ok", true}});
  }
  // These pushes change nothing that the GET answers show; only their key and their count are
  // kept.
  if (std::regex_match(p, m, kOrderAction) || p == "/api/v1/pos/refunds" || p == "/api/v1/pos/days" ||
      p == "/api/v1/pos/days/open" || p == "/api/v1/pos/audit-alert" || p == "/api/v1/pos/loyalty/stamp") {
    note_key(p, body);
    ++taken_;
    return answer(200, Json{{"ok", true}});
  }
  return answer(404, Json{{"error", "yok"}});
}

Json SimCloud::tables_answer() const {
  std::lock_guard lock(mutex_);
  const bool late = mode_ == CloudMode::late;
  Json out = Json::array();
  for (int id = 1; id <= kTables; ++id) {
    double paid = 0;
    std::int64_t check = 0;
    std::string status = "available";
    for (const auto& [sid, c] : checks_) {
      if (c.table_id == id && c.status == "open") {
        status = "occupied";
        check = sid;
      }
    }
    // The money on a table is the check's it was paid for, and the cloud says which.
    if (auto it = online_paid_.find(id); it != online_paid_.end() && it->second > 0) {
      paid = it->second;
      if (auto owner = online_check_.find(id); owner != online_check_.end()) check = owner->second;
    }
    // In the late mode the snapshot wins over the present. If check 7 closed with 50 paid and
    // check 9 has since opened, the table is occupied, yet it shows 50 and check 7. Only the money
    // and the check are old; the status is current.
    if (auto b = before_close_.find(id); late && b != before_close_.end()) {
      paid = b->second.online_paid;
      check = b->second.online_check;
    }
    out.push_back(Json{{"id", id},
                       {"tenant_id", kTenantId},
                       {"table_no", std::to_string(id)},
                       {"label", "Masa " + std::to_string(id)},
                       {"capacity", 4},
                       {"status", status},
                       {"sort_order", id},
                       {"zone", "Salon"},
                       {"online_paid", paid},
                       {"session_id", check != 0 ? Json(check) : Json(nullptr)},
                       {"payment_lock", false}});
  }
  return out;
}

Json SimCloud::orders_answer() const {
  std::lock_guard lock(mutex_);
  const bool late = mode_ == CloudMode::late;
  auto write = [](const CloudQrOrder& o, const std::string& session_status) {
    return Json{{"id", o.id},
                {"tenant_id", kTenantId},
                {"table_id", o.table_id},
                {"session_id", o.check_server_id},
                {"session_status", session_status},
                {"order_no", o.id},
                {"status", "confirmed"},
                {"source", "qr"},
                {"total", o.total},
                {"items", o.items},
                {"created_at", o.created_at},
                {"updated_at", o.created_at}};
  };
  // Keyed by id so that a late copy replaces the current entry rather than adding a second one: an
  // order closed with its check then appears once, as open. The map also puts the answer in id
  // order.
  std::map<std::int64_t, Json> by_id;
  for (const auto& o : qr_orders_) by_id[o.id] = write(o, o.session_status);
  if (late) {
    for (const auto& [table, b] : before_close_) {
      for (const auto& o : b.orders) by_id[o.id] = write(o, "open");
    }
  }
  Json out = Json::array();
  for (auto& [id, o] : by_id) out.push_back(std::move(o));
  return out;
}

// The caller holds the mutex.
Json SimCloud::menu_answer(const Json& body) const {
  const std::int64_t since = integer(body, "since");
  Json delta = Json::array();
  // Categories go out only while the till's cursor is still below 1, and ahead of the items that
  // name them. One added after the cursor has moved on is not sent.
  if (since < 1) {
    std::int64_t order = 0;
    for (const auto& [uid, name] : categories_) {
      delta.push_back(Json{{"uid", uid},
                           {"kind", "category"},
                           {"rev", 1},
                           {"deleted", false},
                           {"data", {{"name", name}, {"station", "kitchen"}, {"sort_order", ++order}, {"is_active", true}}}});
    }
  }
  const bool stale = mode_ == CloudMode::stale_menu;
  for (const auto& [uid, current] : menu_) {
    // A replica behind serves what it had: an item as it was before its last change, its older revision
    // with it, whatever the till has already heard.
    auto old = previous_.find(uid);
    // An item put only once has no older version, so a stale answer leaves it out.
    if (stale && old == previous_.end()) continue;
    const CloudMenuItem& item = stale ? old->second : current;
    // The cursor filters current items only. For an item put at revisions 3 and 5 and a till at 4,
    // a normal answer sends revision 5 and moves the cursor to 5; a stale one sends revision 3 and
    // leaves it at 4, so a later normal round still brings revision 5.
    if (!stale && item.rev <= since) continue;
    delta.push_back(Json{{"uid", uid},
                         {"kind", "item"},
                         {"rev", item.rev},
                         {"deleted", item.deleted},
                         {"data",
                          {{"name", item.name},
                           {"price", item.price},
                           {"category_uid", item.category_uid},
                           {"is_available", true},
                           {"sort_order", 1},
                           {"vat_rate", item.vat_rate},
                           {"business_id", item.business_id}}}});
  }
  return Json{{"applied", accept_all(member_or(body, "changes", Json()))},
              {"delta", delta},
              {"next_cursor", stale ? since : std::max(since, menu_rev_)},
              {"campaigns", Json::array()}};
}

}  // namespace morvika::evenings

namespace morvika::evenings {

void SimCloud::set_vat_discount_method(std::string method) {
  // The till sees the new method with its next capabilities request, which reads it under the same
  // mutex.
  std::lock_guard lock(mutex_);
  vat_discount_method_ = std::move(method);
}

}  // namespace morvika::evenings
