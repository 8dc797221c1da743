#include "pos/loyalty/loyalty.hpp"

#include <fmt/format.h>

namespace morvika::pos {
namespace {

constexpr std::string_view kLoyaltyPath = "/api/v1/pos/loyalty/";

bool is_server_error(long status) {
  return status >= 500 && status <= 599;
}

LoyaltyCallError unreachable(std::string message) {
  return {LoyaltyFailure::unreachable, std::move(message)};
}

std::string transport_text(const Error& error) {
  return fmt::format("Sadakat sunucusuna ulaşılamadı: {}", error.chain());
}

std::string temporary_text(long status) {
  return fmt::format("Sadakat sunucusu geçici hata ({})", status);
}

// The answer read as the record, with the reading error as the text to show otherwise. The cloud's own
// `error` text reaches staff only as every echoed text does.
template <class R>
Result<R> read_answer(const HttpResponse& res) {
  auto record = [&]() -> Result<R> {
    Json body = TRY(parse_answer_json(res.body));
    // JSON of another kind than the object every answer is says nothing of the card: it is no answer.
    if (!body.is_object()) return fail("JSON nesnesi değil");
    return read_answer_value<R>(body);
  }();
  if (!record) return fail("Sadakat yanıtı okunamadı: {}", record.error().chain());
  record->error = record->error.transform(cloud_text_for_staff);
  return record;
}

}  // namespace

LoyaltyOutcome loyalty_call(const config::Config& config, const LoyaltyRequest& request,
                            std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config))
    return std::unexpected(LoyaltyCallError{LoyaltyFailure::not_configured, {}});

  OJson body{{"phone", request.phone}, {"force", request.force}};
  if (request.client_stamp_id) body["client_stamp_id"] = *request.client_stamp_id;
  if (request.stamped_at) body["stamped_at"] = *request.stamped_at;
  if (request.pos_staff_name) body["pos_staff_name"] = *request.pos_staff_name;

  // A lookup asks; a stamp writes.
  const CloudRequestKind kind = request.op == "lookup" ? CloudRequestKind::lookup : CloudRequestKind::write;
  auto res = cloud_call_post(config, std::string(kLoyaltyPath) + request.op, body, kind, timeout);
  if (!res) return std::unexpected(unreachable(transport_text(res.error())));
  // The cloud refusing the device's token or throttling it is a passing state: a stamp is kept for later.
  long status = res->status;
  if (is_server_error(status) || status == 401 || status == 403 || status == 429)
    return std::unexpected(unreachable(temporary_text(status)));

  auto answer = read_answer<LoyaltyResult>(*res);
  if (!answer) return std::unexpected(unreachable(answer.error().message()));
  if (answer->ok || answer->throttled) return std::move(*answer);
  return std::unexpected(LoyaltyCallError{LoyaltyFailure::rejected,
                                          answer->error ? *answer->error : fmt::format("Sadakat hatası ({})", status)});
}

Result<RedeemResult> loyalty_redeem(const config::Config& config, std::string_view phone,
                                    std::string_view client_redemption_id,
                                    const std::optional<std::string>& pos_staff_name,
                                    std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config))
    return fail("Cihaz buluta bağlı değil (ödül kullanımı çevrimiçi gerektirir)");

  OJson body{{"phone", phone}, {"client_redemption_id", client_redemption_id}};
  if (pos_staff_name) body["pos_staff_name"] = *pos_staff_name;

  auto res = cloud_call_post(config, std::string(kLoyaltyPath) + "redeem", body, CloudRequestKind::write, timeout);
  if (!res) return fail(transport_text(res.error()));
  // Unlike a stamp, a refused token is the cloud's answer here: it may say why in its body.
  if (is_server_error(res->status) || res->status == 429) return fail(temporary_text(res->status));

  RedeemResult answer = TRY(read_answer<RedeemResult>(*res));
  if (!answer.ok) return fail(answer.error ? *answer.error : std::string("Ödül kullanılamadı"));
  return answer;
}

OJson write_loyalty_result(const LoyaltyResult& result) {
  return write_record(result);
}

}  // namespace morvika::pos
