// The till as the drawer, shift and expense commands see it: a store in a temporary home, cashiers made and
// logged in through the staff commands, a business day opened this morning, the clock at test_instant(),
// and the main printer on a loopback listener (or a port nobody listens on).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_fixture.hpp"
#include "fakes/tcp_printer.hpp"
#include "pos/store/meta.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::testing {

inline constexpr std::string_view kTillDayOpenedAt = "2025-03-07T06:00:00+00:00";

class TillFixture : public CommandFixture {
 protected:
  std::int64_t create(std::string name, std::string pin, std::string role = "kasiyer") {
    return value("pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", role}})["id"].get<std::int64_t>();
  }
  void login(std::int64_t id, std::string pin) { value("pos_staff_login", Json{{"staffId", id}, {"pin", pin}}); }
  // A manager "Mert" (PIN 9999), logged in; with it the PIN system is on.
  std::int64_t manager() {
    std::int64_t id = create("Mert", "9999", "yonetici");
    login(id, "9999");
    return id;
  }
  std::int64_t open_day() { return open_day_row(*lock(), kTillDayOpenedAt); }
  void close_day(std::int64_t id) {
    ASSERT_TRUE(lock()->run("UPDATE day_sessions SET closed_at = '2025-03-07T10:00:00+00:00' WHERE id = ?1", id));
  }
  void set_meta(std::string_view key, std::string_view value) { ASSERT_TRUE(pos::meta_set(*lock(), key, value)); }
  std::string meta(std::string_view key) { return pos::meta_get(*lock(), key).value_or("<none>"); }

  // Every later audit row is refused by the database, until the returned trigger is dropped.
  void refuse_audit_rows() {
    ASSERT_TRUE(
        lock()->exec("CREATE TRIGGER no_audit BEFORE INSERT ON pos_audit_log BEGIN "
                     "SELECT RAISE(ABORT, 'denetim kaydı yazılamıyor'); END"));
  }
  void allow_audit_rows() { ASSERT_TRUE(lock()->exec("DROP TRIGGER no_audit")); }

  std::int64_t count(std::string_view sql) { return lock()->query_value<std::int64_t>(sql).value().value_or(0); }
  std::string text(std::string_view sql) {
    auto v = lock()->query_value<std::string>(sql);
    if (!v) return "<error>";
    return v->value_or("<null>");
  }

  // The main printer ("kasa") at this loopback port.
  void printer_at(std::uint16_t port) {
    config::Config c;
    c.target = "kasa";
    c.printers = {{"kasa", std::nullopt, true, {"network", "127.0.0.1", port, std::nullopt, std::nullopt}}};
    ctx.agent->replace_config(c);
  }

  CheapPinHashing cheap;
  ScopedClock clock{test_instant()};
};

}  // namespace morvika::testing
