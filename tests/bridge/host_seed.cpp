// The host's seeds: one call each puts a state into the store through the store's own functions (or, where
// the store has none yet, the rows its commands write), so that a page test starts where it is about instead
// of clicking its way there.
#include <set>

#include "bridge/host.hpp"
#include "bridge/store_seed.hpp"
#include "bridge/host_seed_back_office.hpp"
#include "bridge/host_seed_day.hpp"
#include "bridge/host_seed_sales.hpp"
#include "bridge/host_seed_table.hpp"
#include "config/config.hpp"
#include "db/shared_db.hpp"
#include "pos/business/business_admin.hpp"
#include "pos/business/conflicts.hpp"
#include "pos/day/day_session.hpp"
#include "pos/menu/menu_admin.hpp"
#include "pos/records/inputs.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/stock/stock_edit.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/print_log.hpp"
#include "pos/store/settings.hpp"
#include "pos/store/tenant_tz.hpp"
#include "pos/sync/menu_delta.hpp"
#include "pos/sync/remote_order_items.hpp"
#include "util/ids.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"
#include "util/tz.hpp"

namespace morvika::bridge {
namespace {

// The token every seeded pairing carries: a test value, never a real device's.
constexpr std::string_view kSeedToken = "e2e-cihaz-anahtari";

Result<const Json*> member(const Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return nullptr;
  return &*it;
}

Result<std::string> text_member(const Json& o, std::string_view key) {
  const Json* v = TRY(member(o, key));
  if (v == nullptr || !v->is_string()) return fail("`{}` bir metin olmali", key);
  return v->get<std::string>();
}

std::optional<std::string> optional_text(const Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<const Json*> list_body(const Json& body) {
  if (!body.is_array()) return fail("govde bir liste olmali");
  return &body;
}

Result<const Json*> object_body(const Json& body) {
  if (!body.is_object()) return fail("govde bir nesne olmali");
  return &body;
}

Result<std::string> timestamp_member(const Json& o, std::string_view key) {
  std::string text = TRY(text_member(o, key));
  SysTime t =
      TRY(parse_rfc3339(text).with_context([&] { return fmt::format("`{}` bir RFC 3339 zamani olmali", key); }));
  return format_store(t);
}

// A meta value as the settings reader reads it back.
Result<std::string> meta_text(const Json& v, std::string_view key) {
  if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return format_decimal(v.get<double>());
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return std::string();
  return fail("`{}` icin bir deger yazilamaz: {}", key, to_text(v));
}

Result<OJson> seed_config(app::AppContext& ctx, const Json& body) {
  const Json& b = *TRY(object_body(body));
  config::Config c;
  c.api_base = optional_text(b, "apiBase").value_or("http://127.0.0.1:9");
  c.device_token = optional_text(b, "token").value_or(std::string(kSeedToken));
  c.paused = b.value("paused", true);
  c.printer.type = "dry_run";
  if (auto printer = b.find("printer"); printer != b.end() && printer->is_object()) {
    auto port = printer->find("port");
    if (port == printer->end() || !port->is_number_integer() || port->get<std::int64_t>() < 1 ||
        port->get<std::int64_t>() > 65535)
      return fail("`printer.port` 1..65535 olmali");
    c.printer = config::PrinterConfig{
        "network", std::string("127.0.0.1"), static_cast<std::uint16_t>(port->get<std::int64_t>()), {}, {}};
  }
  c.dry_run = c.printer.type == "dry_run";
  config::normalize_config(c);
  TRY(save_config_file(c));
  if (!c.api_base.empty() && c.api_base != "http://127.0.0.1:9") TRY(ensure_loopback_only_home());
  // "tokenFor": the token was granted for another server than the file names, as after config.json was edited
  // by hand; the till runs as it starts then, without the token.
  std::optional<std::string> withheld;
  if (auto granted = optional_text(b, "tokenFor")) {
    config::store_device_token(c.device_token, *granted);
    auto loaded = TRY(config::load_config_and_token());
    if (!loaded) return fail("config yeniden okunamadi");
    c = std::move(loaded->config);
    withheld = std::move(loaded->token_withheld);
  }
  if (ctx.agent) {
    ctx.agent->replace_config(c);
    if (withheld) {
      ctx.agent->set_pairing_problem(*withheld);
      ctx.agent->sink().on_status_changed(ctx.agent->status());
    }
  }
  return OJson(nullptr);
}

Result<OJson> seed_settings(db::Db& db, const Json& body) {
  const Json& b = *TRY(object_body(body));
  OJson known = write_record(pos::pos_settings_default());
  for (const auto& [key, value] : b.items()) {
    if (!known.contains(key)) return fail("bilinmeyen ayar: {}", key);
  }
  for (const auto& [key, value] : b.items()) TRY(pos::meta_set(db, key, TRY(meta_text(value, key))));
  return write_record(pos::pos_settings_load(db));
}

Result<OJson> seed_capabilities(db::Db& db, const Json& body) {
  const Json& b = *TRY(object_body(body));
  static const std::set<std::string, std::less<>> kFlags{
      "cap_reports", "cap_stock", "cap_menu_edit", "cap_discount", "cap_void", "cap_multi_staff", "cap_discount_void"};
  for (const auto& [key, value] : b.items()) {
    if (!kFlags.contains(key) || !value.is_boolean()) return fail("bilinmeyen yetki ya da deger: {}", key);
  }
  for (const auto& [key, value] : b.items()) TRY(pos::meta_set(db, key, value.get<bool>() ? "1" : "0"));
  return write_record(pos::capabilities_get(db));
}

// The tenant's zone as the sync cycle keeps it from the cloud's capabilities answer: in `meta` and in the
// process-wide slot at once. A name that is no zone is refused rather than ignored, so a test never stands
// in another zone than it asked for.
Result<OJson> seed_tenant_timezone(db::Db& db, const Json& body) {
  const Json& b = *TRY(object_body(body));
  std::string name = TRY(text_member(b, "name"));
  if (!TimeZone::locate(name)) return fail("bilinmeyen saat dilimi: {}", name);
  TRY(pos::meta_set(db, "tenant_timezone", name));
  pos::tenant_tz_set(name);
  return OJson(std::string(pos::tenant_tz_get().name()));
}

Result<OJson> seed_cashiers(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  OJson out = OJson::array();
  for (const Json& s : list) {
    auto member = TRY(pos::staff_create(db, TRY(text_member(s, "name")), TRY(text_member(s, "pin")),
                                        optional_text(s, "role").value_or("kasiyer")));
    auto flag = [&](std::string_view key) -> std::optional<bool> {
      auto it = s.find(key);
      if (it == s.end() || !it->is_boolean()) return std::nullopt;
      return it->get<bool>();
    };
    if (flag("can_void") || flag("can_reports") || flag("can_close_day"))
      member =
          TRY(pos::staff_set_permissions(db, member.id, flag("can_void"), flag("can_reports"), flag("can_close_day")));
    // The business the cashier's reports are limited to, as the staff record from the cloud carries it.
    if (auto only = s.find("report_business_id"); only != s.end() && only->is_number_integer())
      TRY(db.run("UPDATE staff SET report_business_id = ?2 WHERE id = ?1", member.id, only->get<std::int64_t>()));
    out.push_back(write_record(member));
  }
  return out;
}

Result<OJson> seed_businesses(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  OJson out = OJson::array();
  for (const Json& b : list) {
    out.push_back(
        write_record(TRY(pos::business_create(db, TRY(text_member(b, "name")), TRY(text_member(b, "short_code")),
                                              optional_text(b, "color").value_or("#3b82f6")))));
  }
  return out;
}

// An item's option groups, picture, cloud uid and VAT rate, written as the menu pull writes them:
// "modifier_groups": [{"name", "type", "is_required", "min_select", "max_select",
//                      "options": [{"name", "price_delta", "is_default", "max_qty"}]}], "image_local", "image_url",
// "uid" (the id the cloud's QR orders name the item by), "vat_rate".
Status seed_item_extras(db::Db& db, std::int64_t item_id, const Json& i) {
  if (auto uid = optional_text(i, "uid")) TRY(db.run("UPDATE menu_items SET uid = ?2 WHERE id = ?1", item_id, *uid));
  if (auto rate = i.find("vat_rate"); rate != i.end() && rate->is_number())
    TRY(db.run("UPDATE menu_items SET vat_rate = ?2 WHERE id = ?1", item_id, rate->get<double>()));
  if (auto groups = i.find("modifier_groups"); groups != i.end() && groups->is_array()) {
    std::int64_t group_order = 0;
    for (const Json& g : *groups) {
      TRY(db.run(
          "INSERT INTO menu_modifier_groups(name, type, is_required, min_select, max_select, sort_order) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
          TRY(text_member(g, "name")), optional_text(g, "type").value_or("single"), g.value("is_required", false),
          g.value("min_select", std::int64_t{0}), g.value("max_select", std::int64_t{1}), group_order++));
      const std::int64_t group_id = db.last_insert_rowid();
      TRY(db.run("INSERT INTO menu_item_modifier_groups(menu_item_id, group_id) VALUES(?1, ?2)", item_id, group_id));
      std::int64_t option_order = 0;
      for (const Json& o : g.value("options", Json::array())) {
        TRY(db.run(
            "INSERT INTO menu_modifiers(group_id, name, price_delta, is_default, sort_order, max_qty) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
            group_id, TRY(text_member(o, "name")), o.value("price_delta", 0.0), o.value("is_default", false),
            option_order++, o.value("max_qty", std::int64_t{5})));
      }
    }
  }
  auto image_local = optional_text(i, "image_local");
  auto image_url = optional_text(i, "image_url");
  if (image_local || image_url)
    TRY(db.run("UPDATE menu_items SET image_local = ?2, image_url = ?3 WHERE id = ?1", item_id, image_local, image_url));
  return {};
}

// [{"name": category, …CategoryInput, "items": [MenuItemInput… with the extras above]}]
Result<OJson> seed_menu(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  OJson categories = OJson::array();
  OJson items = OJson::array();
  for (const Json& c : list) {
    auto category = TRY(pos::menu_category_create(db, TRY(read_record<pos::CategoryInput>(c))));
    categories.push_back(write_record(category));
    if (auto it = c.find("items"); it != c.end() && it->is_array()) {
      for (const Json& i : *it) {
        auto input = TRY(read_record<pos::MenuItemInput>(i));
        input.category_id = category.id;
        // With several businesses the store asks whose item it is; a seed that does not say sells for the first.
        if (!input.business_id) input.business_id = 1;
        auto created = TRY(pos::menu_item_create(db, input));
        TRY(seed_item_extras(db, created.id, i));
        items.push_back(write_record(created));
      }
    }
  }
  return OJson{{"categories", categories}, {"items", items}};
}

// Menu changes as the cloud's menu pull applies them: [{"kind", "id" (the local row), "deleted", "data"}], each
// at the row's next revision.
Result<OJson> seed_menu_delta(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  auto tx = TRY(db.begin());
  for (const Json& change : list) {
    const std::string kind = TRY(text_member(change, "kind"));
    const std::int64_t id = change.value("id", std::int64_t{0});
    const std::string table = kind == "category" ? "menu_categories" : "menu_items";
    std::string uid;
    std::int64_t rev = 1;
    {
      auto st = TRY(db.query(kind == "category" ? "SELECT COALESCE(uid, ''), COALESCE(rev, 1) FROM menu_categories WHERE id = ?1"
                                                : "SELECT COALESCE(uid, ''), COALESCE(rev, 1) FROM menu_items WHERE id = ?1",
                             id));
      if (!TRY(st.step())) return fail("{} bulunamadi: {}", table, id);
      uid = st.get<std::string>(0);
      rev = st.get<std::int64_t>(1) + 1;
    }
    if (uid.empty()) {
      uid = new_uuid_string();
      TRY(db.run(kind == "category" ? "UPDATE menu_categories SET uid = ?2 WHERE id = ?1"
                                    : "UPDATE menu_items SET uid = ?2 WHERE id = ?1",
                 id, uid));
    }
    TRY(pos::menu_apply_entity(db, kind, uid, rev, change.value("deleted", false),
                               change.value("data", Json::object())));
  }
  TRY(tx.commit());
  return OJson(nullptr);
}

Result<OJson> seed_low_stock(db::Db& db, const Json& body) {
  auto input = TRY(read_record<pos::StockItemInput>(*TRY(object_body(body))));
  if (!input.low_threshold || input.qty_on_hand >= *input.low_threshold)
    return fail("`qty_on_hand` `low_threshold` esiginin altinda olmali");
  return write_record(TRY(pos::stock_item_create(db, input)));
}

// The day row as the day-open command writes it, with the opening time the test chose.
Result<OJson> seed_day(db::Db& db, const Json& body) {
  const Json& b = *TRY(object_body(body));
  if (TRY(pos::day_current(db))) return fail("zaten acik bir gun var");
  std::string opened_at = TRY(timestamp_member(b, "opened_at"));
  double opening = b.value("opening_float", 0.0);
  std::int64_t z_no = TRY(pos::day_next_z_no(db));
  TRY(db.run("INSERT INTO day_sessions(z_no, opened_at, opening_float_cents, note) VALUES(?1, ?2, ?3, NULL)", z_no,
             opened_at, lira_to_kurus(opening)));
  return write_record(TRY(pos::day_get(db, db.last_insert_rowid())));
}

// Open checks on tables of the device's plan: [{"table_id", "table_no", "guests", "opened_at"}].
Result<OJson> seed_checks(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  OJson out = OJson::array();
  for (const Json& c : list) {
    std::int64_t table_id = c.value("table_id", std::int64_t{0});
    if (table_id < 1) return fail("`table_id` gerekli");
    std::string table_no = optional_text(c, "table_no").value_or(std::to_string(table_id));
    // The table plan comes from the cloud; a seeded table is written as its pull writes one.
    TRY(db.run("INSERT OR IGNORE INTO tables(id, table_no, updated_at) VALUES(?1, ?2, ?3)", table_id, table_no,
               now_store()));
    std::int64_t id =
        TRY(pos::session_open(db, table_id, c.value("guests", std::int64_t{2}), table_no, std::nullopt, 0));
    if (c.contains("opened_at"))
      TRY(db.run("UPDATE sessions SET opened_at = ?2 WHERE local_id = ?1", id, TRY(timestamp_member(c, "opened_at"))));
    out.push_back(id);
  }
  return out;
}

// The table plan as the table pull writes it: [{"id", "table_no", "label", "capacity", "status", "sort_order",
// "zone"}]. A table with a check open here reads "occupied", as after a pull.
Result<OJson> seed_tables(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  for (const Json& t : list) {
    std::int64_t id = t.value("id", std::int64_t{0});
    if (id < 1) return fail("`id` gerekli");
    std::string status = optional_text(t, "status").value_or("available");
    bool open_here =
        TRY(db.query_value<std::int64_t>("SELECT 1 FROM sessions WHERE table_id = ?1 AND status = 'open'", id))
            .has_value();
    TRY(db.run(
        "INSERT INTO tables(id, table_no, label, capacity, status, sort_order, updated_at, server_status, zone) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE SET table_no = excluded.table_no, "
        "label = excluded.label, capacity = excluded.capacity, status = excluded.status, "
        "sort_order = excluded.sort_order, updated_at = excluded.updated_at, server_status = excluded.server_status, "
        "zone = excluded.zone",
        id, optional_text(t, "table_no").value_or(std::to_string(id)), optional_text(t, "label"),
        t.value("capacity", std::int64_t{4}), open_here ? std::string("occupied") : status,
        t.value("sort_order", id), now_store(), status, optional_text(t, "zone")));
  }
  return OJson(static_cast<std::int64_t>(list.size()));
}

// Orders taken in the cloud for a table (QR menu, a waiter's phone, another terminal), as the remote-order pull
// keeps them: [{"server_id", "table_id", "order_no", "source", "status", "customer_note", "created_at",
// "items": [{"name_snapshot", "qty", "unit_price", "line_note"}]}]; the total is the sum of the lines. The open
// checks' remote totals follow, as after a pull.
Result<OJson> seed_remote_orders(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  for (const Json& o : list) {
    std::int64_t server_id = o.value("server_id", std::int64_t{0});
    if (server_id < 1) return fail("`server_id` gerekli");
    std::vector<pos::RemoteOrderItem> items;
    double total = 0;
    for (const Json& line : o.value("items", Json::array())) {
      pos::RemoteOrderItem item;
      item.name_snapshot = TRY(text_member(line, "name_snapshot"));
      item.qty = line.value("qty", std::int64_t{1});
      item.unit_price = line.value("unit_price", 0.0);
      item.line_total = round2(item.unit_price * static_cast<double>(item.qty));
      item.line_note = optional_text(line, "line_note");
      total += item.line_total;
      items.push_back(std::move(item));
    }
    std::string created_at = now_store();
    if (o.contains("created_at")) created_at = TRY(timestamp_member(o, "created_at"));
    TRY(db.run(
        "INSERT INTO remote_orders(server_id, table_id, session_status, order_no, status, source, subtotal, total, "
        "customer_note, items_json, created_at, updated_at) VALUES(?1, ?2, 'open', ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?9)",
        server_id, o.value("table_id", std::int64_t{0}), o.value("order_no", server_id),
        optional_text(o, "status").value_or("confirmed"), optional_text(o, "source").value_or("qr"), round2(total),
        optional_text(o, "customer_note"), pos::write_remote_order_items(items), created_at));
  }
  TRY(pos::sessions_refresh_remote_totals(db));
  return OJson(static_cast<std::int64_t>(list.size()));
}

Result<OJson> seed_print_failures(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  for (const Json& f : list) {
    auto label = optional_text(f, "label");
    auto target = optional_text(f, "target");
    std::string error = optional_text(f, "error").value_or("yazici yanit vermedi");
    TRY(pos::print_log_insert(db, optional_text(f, "kind").value_or("receipt"), label, false, error, target));
  }
  return OJson(static_cast<std::int64_t>(list.size()));
}

// Outbox rows: [{"operation", "entity_type", "entity_local_id", "payload", "dead"}].
Result<OJson> seed_outbox(db::Db& db, const Json& body) {
  const Json& list = *TRY(list_body(body));
  for (const Json& r : list) {
    std::string key = optional_text(r, "idempotency_key").value_or(new_uuid_string());
    Json payload = r.value("payload", Json::object());
    payload["idempotency_key"] = key;
    TRY(pos::outbox_enqueue(db, optional_text(r, "entity_type").value_or("order"),
                            r.value("entity_local_id", std::int64_t{1}), TRY(text_member(r, "operation")),
                            to_text(payload), key));
    if (r.value("dead", false)) {
      TRY(db.run("UPDATE sync_queue SET attempts = ?2, last_error = 'HTTP 500' WHERE idempotency_key = ?1", key,
                 pos::OUTBOX_DEAD_ATTEMPTS));
    }
  }
  return OJson{{"pending", TRY(pos::outbox_count_pending(db))}, {"dead", TRY(pos::outbox_count_dead(db))}};
}

// The conflict as the business sync records it from the cloud's answer.
Result<OJson> seed_business_conflict(db::Db& db, const Json& body) {
  const Json& b = *TRY(object_body(body));
  auto number = b.find("device_local_id");
  if (number == b.end() || !number->is_number_integer()) return fail("`device_local_id` gerekli");
  Json answer{{"skipped", Json::array({Json{{"reason", "device_local_id_taken"}, {"device_local_id", *number}}})}};
  TRY(pos::business_conflicts_record(db, answer));
  OJson out = OJson::array();
  for (const auto& c : pos::business_conflicts_load(db)) out.push_back(write_record(c));
  return out;
}

}  // namespace

Result<OJson> seed_store(app::AppContext& ctx, std::string_view what, const Json& body) {
  if (what == "config") return seed_config(ctx, body);
  if (!ctx.db) return fail("veritabani acik degil");
  using Seed = Result<OJson> (*)(db::Db&, const Json&);
  static const std::map<std::string, Seed, std::less<>> kSeeds{
      {"settings", seed_settings},
      {"capabilities", seed_capabilities},
      {"tenant_timezone", seed_tenant_timezone},
      {"cashiers", seed_cashiers},
      {"businesses", seed_businesses},
      {"menu", seed_menu},
      {"menu_delta", seed_menu_delta},
      {"low_stock", seed_low_stock},
      {"day", seed_day},
      {"checks", seed_checks},
      {"tables", seed_tables},
      {"remote_orders", seed_remote_orders},
      {"print_failures", seed_print_failures},
      {"outbox", seed_outbox},
      {"business_conflict", seed_business_conflict},
      {"closed_day", seed_closed_day},
      {"sale", seed_sale},
      {"shift", seed_shift},
      {"reopen_day", seed_reopen_day},
      {"sales_day", seed_sales_day},
      {"qr_table", seed_qr_table},
      {"ar_accounts", seed_ar_accounts},
      {"login_since", seed_login_since},
  };
  auto it = kSeeds.find(what);
  if (it == kSeeds.end()) return fail("bilinmeyen tohum: {}", what);
  // Store functions open their own transactions where they need one; a seed that fails part-way leaves what
  // it wrote before, and the test that asked for it fails.
  auto db = ctx.db->lock();
  return it->second(*db, body);
}

}  // namespace morvika::bridge
