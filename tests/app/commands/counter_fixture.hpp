// Command tests of counter service: a business day open, a cashier logged in, a small menu, carts sold
// through the sale command as the counter page sends them, printers on loopback listeners and the lines the
// commands write to standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/common.hpp"
#include "fakes/tcp_printer.hpp"
#include "pos/store/meta.hpp"
#include "printer/dry_run.hpp"
#include "support/staff_fixture.hpp"
#include "table_service_fixture.hpp"

namespace morvika::testing {

inline constexpr std::uint8_t kDrawerKickBytes[] = {0x1B, 0x70, 0x00, 0x19, 0xFA};

class CounterFixture : public TableServiceFixture {
 protected:
  CounterFixture() {
    previous_sink_ = app::set_stderr_sink([this](const std::string& line) {
      std::lock_guard lock(lines_mutex_);
      lines_.push_back(line);
    });
    day = pos.open_day();
    pos.menu_item({.id = 1, .name = "Çay", .price = 10});
    pos.menu_item({.id = 2, .name = "Simit", .price = 15});
    pos.menu_item({.id = 3, .name = "Ayran", .price = 12.5});
    cashier = pos.login("Elif");
    connect(std::nullopt);
  }

  // The main printer "kasa" prints nowhere (dry run); with `api_base` the device is paired with that cloud.
  void connect(std::optional<std::string> api_base) {
    config::Config c = app::default_agent_config();
    if (api_base) {
      c.api_base = *api_base;
      c.device_token = "cihaz-anahtari";
    }
    c.target = "kasa";
    c.printers = {{"kasa", std::nullopt, true, {"dry_run", std::nullopt, 9100, std::nullopt, std::nullopt}}};
    ctx.agent->replace_config(c);
  }
  ~CounterFixture() override { app::set_stderr_sink(std::move(previous_sink_)); }

  // A cart line as the page sends it.
  static Json line(std::int64_t menu_item_id, std::string_view name, double unit_price, std::int64_t qty = 1) {
    return Json{{"menu_item_id", menu_item_id}, {"name", name}, {"qty", qty}, {"unit_price", unit_price}};
  }
  // Two teas and a simit: 35.00.
  static Json cart(std::string_view method = "nakit") {
    return Json{{"payment_method", method}, {"items", Json::array({line(1, "Çay", 10, 2), line(2, "Simit", 15)})}};
  }
  // The sale's answer text (the order, or "err " and the error).
  std::string sell(const Json& input) { return call("pos_create_order_counter", Json{{"input", input}}); }
  Json sold(const Json& input) { return value("pos_create_order_counter", Json{{"input", input}}); }

  void set_meta(std::string_view key, std::string_view value) { must(pos::meta_set(*lock(), key, value), key); }
  double number(std::string_view sql_text) {
    return must(lock()->query_value<double>(sql_text), sql_text).value_or(-1);
  }
  std::string text(std::string_view sql_text) {
    auto v = must(lock()->query_value<std::string>(sql_text), sql_text);
    return v.value_or("<null>");
  }

  // The main printer "kasa" and any other targets, each on a loopback port.
  void printers(const std::vector<std::pair<std::string, std::uint16_t>>& targets) {
    config::Config c = app::default_agent_config();
    c.target = "kasa";
    c.printers.clear();
    for (const auto& [target, port] : targets) {
      c.printers.push_back(
          {target, std::nullopt, target == "kasa", {"network", "127.0.0.1", port, std::nullopt, std::nullopt}});
    }
    ctx.agent->replace_config(c);
  }
  static std::string printed_text(const std::vector<std::uint8_t>& bytes) { return printer::dry_run_text(bytes); }
  static bool is_drawer_kick(const std::vector<std::uint8_t>& bytes) {
    return bytes == std::vector<std::uint8_t>(std::begin(kDrawerKickBytes), std::end(kDrawerKickBytes));
  }

  // Waits for what a detached print does after its command answered; false when it did not happen in 20 s.
  template <class Done>
  static bool wait_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::vector<std::string> stderr_lines() {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }

  CheapPinHashing cheap;
  std::int64_t day = 0;
  std::int64_t cashier = 0;

 private:
  app::StderrSink previous_sink_;
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
};

}  // namespace morvika::testing
