// Loyalty stamp cards, kept by the cloud and keyed by the customer's phone exactly as typed: the device
// asks for a card, gives a stamp or redeems a reward, and never counts stamps itself. What the cloud
// answers is read strictly: an answer that does not have the expected shape is treated like no answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "pos/loyalty/cloud_call.hpp"
#include "util/json.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct LoyaltyCard {
  std::int64_t stamp_count = 0;
  std::int64_t total_rewards = 0;
  std::int64_t target_stamps = 0;
  bool reward_earned = false;
  std::int64_t available_rewards = 0;

  static constexpr std::string_view kRecordName = "LoyaltyCard";
  template <class V>
  static void fields(V& v) {
    v.defaulted("stamp_count", &LoyaltyCard::stamp_count, std::int64_t{0});
    v.defaulted("total_rewards", &LoyaltyCard::total_rewards, std::int64_t{0});
    v.defaulted("target_stamps", &LoyaltyCard::target_stamps, std::int64_t{0});
    v.defaulted("reward_earned", &LoyaltyCard::reward_earned, false);
    v.defaulted("available_rewards", &LoyaltyCard::available_rewards, std::int64_t{0});
  }
  friend bool operator==(const LoyaltyCard&, const LoyaltyCard&) = default;
};

// The cloud's answer to a stamp or a lookup, and the answer of the loyalty commands: `queued` and
// `cached` are the device's own marks for a stamp kept for later and a card read from the cache.
struct LoyaltyResult {
  bool ok = false;
  bool throttled = false;
  bool queued = false;
  bool cached = false;
  std::optional<std::string> cached_at;
  std::optional<std::string> phone;
  std::optional<std::string> reward;
  LoyaltyCard card;
  std::optional<std::string> error;

  static constexpr std::string_view kRecordName = "LoyaltyResult";
  template <class V>
  static void fields(V& v) {
    v.defaulted("ok", &LoyaltyResult::ok, false);
    v.defaulted("throttled", &LoyaltyResult::throttled, false);
    v.defaulted("queued", &LoyaltyResult::queued, false);
    v.defaulted("cached", &LoyaltyResult::cached, false);
    v.optional("cached_at", &LoyaltyResult::cached_at);
    v.optional("phone", &LoyaltyResult::phone);
    v.optional("reward", &LoyaltyResult::reward);
    v.defaulted("card", &LoyaltyResult::card, LoyaltyCard{});
    v.optional("error", &LoyaltyResult::error);
  }
  friend bool operator==(const LoyaltyResult&, const LoyaltyResult&) = default;
};

// The cloud's answer to a redemption.
struct RedeemResult {
  bool ok = false;
  bool redeemed = false;
  bool already = false;
  std::int64_t available_rewards = 0;
  std::optional<std::string> reward;
  std::optional<std::int64_t> reward_item_id;
  std::optional<std::string> error;

  static constexpr std::string_view kRecordName = "RedeemResult";
  template <class V>
  static void fields(V& v) {
    v.defaulted("ok", &RedeemResult::ok, false);
    v.defaulted("redeemed", &RedeemResult::redeemed, false);
    v.defaulted("already", &RedeemResult::already, false);
    v.defaulted("available_rewards", &RedeemResult::available_rewards, std::int64_t{0});
    v.optional("reward", &RedeemResult::reward);
    v.optional("reward_item_id", &RedeemResult::reward_item_id);
    v.optional("error", &RedeemResult::error);
  }
  friend bool operator==(const RedeemResult&, const RedeemResult&) = default;
};

// Why a stamp or lookup got no result. The commands take the first two alike, as the device being
// offline; a refusal is shown to the staff.
enum class LoyaltyFailure {
  not_configured,  // no server address or no device token: nothing was sent
  unreachable,     // no answer, a temporary status, or an answer that could not be read
  rejected,        // the cloud answered and neither `ok` nor `throttled` is set
};

struct LoyaltyCallError {
  LoyaltyFailure kind = LoyaltyFailure::unreachable;
  std::string message;  // empty for not_configured
  friend bool operator==(const LoyaltyCallError&, const LoyaltyCallError&) = default;
};

using LoyaltyOutcome = std::expected<LoyaltyResult, LoyaltyCallError>;

// One stamp or lookup. The optional members are sent only when given.
struct LoyaltyRequest {
  std::string op;  // "stamp" or "lookup"
  std::string phone;
  bool force = false;
  std::optional<std::string> client_stamp_id;
  std::optional<std::int64_t> stamped_at;  // Unix seconds
  std::optional<std::string> pos_staff_name;
};

// POST {api_base}/api/v1/pos/loyalty/{op} with the body members `phone`, `force`, `client_stamp_id`,
// `stamped_at`, `pos_staff_name` in that order. 5xx, 401, 403 and 429 count as unreachable ("Sadakat
// sunucusu geçici hata ({status})") whatever the body; otherwise an answer with `ok` or `throttled` set is
// the result, whatever its status, and any other is rejected with its `error` or "Sadakat hatası
// ({status})". Holds no lock; never touches the database.
LoyaltyOutcome loyalty_call(const config::Config& config, const LoyaltyRequest& request,
                            std::chrono::milliseconds timeout = kCloudCallTimeout);

// POST {api_base}/api/v1/pos/loyalty/redeem with `phone`, `client_redemption_id` and, when given,
// `pos_staff_name`. Online only ("Cihaz buluta bağlı değil (ödül kullanımı çevrimiçi gerektirir)"); 5xx and
// 429 are temporary, 401 and 403 are answers like any other status; an answer without `ok` fails with its
// `error`, or "Ödül kullanılamadı".
Result<RedeemResult> loyalty_redeem(const config::Config& config, std::string_view phone,
                                    std::string_view client_redemption_id,
                                    const std::optional<std::string>& pos_staff_name,
                                    std::chrono::milliseconds timeout = kCloudCallTimeout);

// The command answer: every member in declared order, absent texts as null, the card always whole.
OJson write_loyalty_result(const LoyaltyResult& result);

}  // namespace morvika::pos
