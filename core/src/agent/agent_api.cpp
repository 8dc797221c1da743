#include "agent/agent_api.hpp"

#include "config/token_check.hpp"
#include "pos/sync/cloud_request.hpp"
#include "util/clock.hpp"
#include "util/ids.hpp"

namespace morvika::agent {
namespace {

std::unexpected<ApiError> api_fail(ApiError::Kind kind, std::uint16_t status = 0, std::string text = {}) {
  return std::unexpected(ApiError{kind, status, std::move(text)});
}

std::string timestamp_text() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  return std::to_string(seconds < 0 ? 0 : seconds);
}

std::string new_nonce() {
  std::string uuid = new_uuid_string();
  std::erase(uuid, '-');
  return uuid;
}

// Builds, signs and sends one request; the answer head decides only between a transport failure and an
// answer, the caller maps the status. A token that could write header lines of its own, or that is longer
// than any the cloud grants, fails the call as a network failure, with nothing sent. Redirects go by the
// sync's rule (send_guarded): the job read follows them within the cloud's own origin only, and a write
// (an acknowledgement, the heartbeat) follows none; either refusal is a network failure with its words.
ApiResult<HttpResponse> send_signed(const AgentApi& api, std::string_view device_token, std::string_view method,
                                    std::string path, std::optional<std::string> body) {
  auto token = config::checked_device_token(device_token);
  if (!token) return api_fail(ApiError::Kind::network, 0, token.error().chain());
  HttpRequest request;
  request.method = std::string(method);
  request.url = api.base + path;
  request.timeout = kAgentRequestTimeout;
  request.user_agent = std::string(kAgentUserAgent);
  request.bearer(*token);
  request.stop = api.stop;
  sign_request(request, *token, method, path, body ? ByteView(*body) : ByteView());
  if (body) {
    request.header("Content-Type", "application/json");
    request.body = std::move(*body);
  }
  auto answer = pos::send_guarded(*api.client, std::move(request));
  if (!answer) return api_fail(ApiError::Kind::network, 0, answer.error().chain());
  return std::move(*answer);
}

std::uint16_t status_of(const HttpResponse& r) {
  return static_cast<std::uint16_t>(r.status);
}

// A write is taken as done by the sync's one acceptance rule: a 2xx whose body is empty or a JSON object.
// A portal's page answering 200 is no acknowledgement: the job comes again, is found printed, and is
// acknowledged then.
ApiResult<void> accept_write(const ApiResult<HttpResponse>& answer) {
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 401) return api_fail(ApiError::Kind::unauthorized);
  if (!answer->ok()) return api_fail(ApiError::Kind::server, status_of(*answer));
  if (auto accepted = pos::parse_cloud_acceptance(*answer); !accepted)
    return api_fail(ApiError::Kind::parse, 0, accepted.error().message());
  return {};
}

}  // namespace

std::string api_error_text(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::unauthorized: return "Unauthorized";
    case ApiError::Kind::server: return fmt::format("Server({})", error.status);
    case ApiError::Kind::network: return fmt::format("Network({})", debug_quote(error.text));
    case ApiError::Kind::parse: return fmt::format("Parse({})", debug_quote(error.text));
  }
  return "Unauthorized";
}

std::string api_error_status_text(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::unauthorized: return "bulut yetkilendirmesi reddedildi (401)";
    case ApiError::Kind::server: return fmt::format("bulut sunucu hatası: HTTP {}", error.status);
    case ApiError::Kind::network: return error.text;
    case ApiError::Kind::parse: return "bulut yanıtı okunamadı (geçerli JSON değil)";
  }
  return "bulut yetkilendirmesi reddedildi (401)";
}

std::string job_ack_body(const JobAck& ack) {
  OJson body = OJson::object();
  body["result"] = ack.result;
  if (ack.error) body["error"] = *ack.error;
  return to_text(body);
}

Result<AgentApi> agent_http_client(std::string_view api_base, std::shared_ptr<HttpClient> client) {
  while (!api_base.empty() && api_base.back() == '/') api_base.remove_suffix(1);
  if (api_base.empty()) return fail("api_base bos");
  if (!client) client = make_http_client();
  if (!client) return fail(Error("HTTP istemcisi olusturulamadi", Error("istemci nesnesi yok")));
  return AgentApi{std::string(api_base), std::move(client)};
}

std::string hex_lower(ByteView bytes) {
  return hex_encode(bytes.data(), bytes.size());
}

std::string request_signature(ByteView key, std::string_view method, std::string_view path, std::string_view timestamp,
                              std::string_view nonce, ByteView body) {
  std::string canonical = fmt::format("{}\n{}\n{}\n{}\n{}", method, path, timestamp, nonce, hex_lower(sha256(body)));
  return base64url_unpadded(hmac_sha256(key, canonical));
}

void sign_request(HttpRequest& request, std::string_view device_token, std::string_view method, std::string_view path,
                  ByteView body) {
  std::string nonce = new_nonce();
  std::string timestamp = timestamp_text();
  std::string signature = request_signature(device_token, method, path, timestamp, nonce, body);
  request.header(std::string(kNonceHeader), std::move(nonce));
  request.header(std::string(kTimestampHeader), std::move(timestamp));
  request.header(std::string(kSignatureHeader), std::move(signature));
}

ApiResult<std::vector<Json>> fetch_jobs(const AgentApi& api, std::string_view device_token) {
  auto answer = send_signed(api, device_token, "GET", std::string(kJobsPath), std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 404) return std::vector<Json>{};
  if (answer->status == 401) return api_fail(ApiError::Kind::unauthorized);
  if (answer->status != 200) return api_fail(ApiError::Kind::server, status_of(*answer));
  auto document = parse_json(answer->body);
  if (!document) return api_fail(ApiError::Kind::parse, 0, document.error().chain());
  // Every answer of the cloud is an object: JSON of another kind is no more its answer than a page is.
  if (!document->is_object()) return api_fail(ApiError::Kind::parse, 0, "JSON nesnesi değil");
  std::vector<Json> jobs;
  auto data = document->find("data");
  if (data != document->end() && data->is_array()) jobs.assign(data->begin(), data->end());
  return jobs;
}

ApiResult<void> ack_job(const AgentApi& api, std::string_view device_token, std::int64_t job_id, const JobAck& ack) {
  return accept_write(
      send_signed(api, device_token, "POST", fmt::format("{}/{}/ack", kJobsPath, job_id), job_ack_body(ack)));
}

ApiResult<void> send_heartbeat(const AgentApi& api, std::string_view device_token) {
  return accept_write(send_signed(api, device_token, "POST", std::string(kHeartbeatPath), std::string("{}")));
}

}  // namespace morvika::agent
