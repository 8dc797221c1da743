// The print agent's three cloud calls: fetch the queued print jobs, acknowledge one job, report that the
// device is alive. Every request carries the device token as its bearer token and is signed with it:
//
//   canonical = METHOD \n path \n unix-seconds \n nonce \n hex(sha256(body))
//   X-Durnavi-Signature = base64url-unpadded(HMAC-SHA256(token, canonical))
//
// The path signed is the one under the base address ("/api/v1/print/..."), never a path part of the base
// itself. The token goes into the Authorization header and the HMAC key only: never into a URL, a body or
// a log line, and a token that fails config::checked_device_token (a line break, a NUL, a length far beyond
// any token granted) fails the call as `network` with nothing sent. The client keeps no state; the loops
// build one per round from the configuration they hold, and leave retries and back-off to themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/crypto.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::agent {

inline constexpr std::chrono::milliseconds kAgentRequestTimeout = std::chrono::seconds(10);
inline constexpr std::string_view kAgentUserAgent = "DurnaviPrintAgent/2.0 (WebKitGTK)";
inline constexpr std::string_view kJobsPath = "/api/v1/print/jobs";
inline constexpr std::string_view kHeartbeatPath = "/api/v1/print/heartbeat";
inline constexpr std::string_view kNonceHeader = "X-Durnavi-Nonce";
inline constexpr std::string_view kTimestampHeader = "X-Durnavi-Timestamp";
inline constexpr std::string_view kSignatureHeader = "X-Durnavi-Signature";

// The client of one loop round.
struct AgentApi {
  std::string base;  // the configured base address without its trailing "/" characters; never empty
  std::shared_ptr<HttpClient> client;
  // The stop of the loop that calls: a request in flight is abandoned when it is requested.
  std::stop_token stop;
};

// The failure of one call.
struct ApiError {
  enum class Kind {
    unauthorized,  // HTTP 401: the device token is no longer valid
    server,        // another status the call does not accept
    network,       // no answer arrived (connection, TLS, the 10 s limit)
    parse,         // the answer could not be read or decoded
  };
  Kind kind = Kind::network;
  std::uint16_t status = 0;  // server only
  std::string text;          // network and parse only
  friend bool operator==(const ApiError&, const ApiError&) = default;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// What the status and the log show: Unauthorized, Server(503), Network("…"), Parse("…"), the text quoted
// with its quotes, backslashes and control characters escaped.
std::string api_error_text(const ApiError& error);
// What staff read of it in the status (`last_poll_error`), in Turkish: "bulut yetkilendirmesi reddedildi (401)",
// "bulut sunucu hatası: HTTP 503", the network failure's own Turkish text, or "bulut yanıtı okunamadı (geçerli
// JSON değil)"; the technical account (api_error_text) goes to the log.
std::string api_error_status_text(const ApiError& error);

// The body of an acknowledgement: {"result":"printed"} or {"result":"error","error":"…"}.
struct JobAck {
  std::string result;  // "printed" or "error"
  std::optional<std::string> error;
};
inline constexpr std::string_view kAckPrinted = "printed";
inline constexpr std::string_view kAckError = "error";

// The compact JSON of an acknowledgement; without an error text the key is left out, not sent as null.
std::string job_ack_body(const JobAck& ack);

// Builds the client for `api_base`: "api_base bos" when nothing is left once the trailing "/" characters
// are removed. No request is sent. `client` stands in for the real HTTP client (tests).
Result<AgentApi> agent_http_client(std::string_view api_base, std::shared_ptr<HttpClient> client = {});

// Two lower-case hexadecimal digits per byte.
std::string hex_lower(ByteView bytes);

// The signature of one request (43 characters of the URL-safe base64 alphabet).
std::string request_signature(ByteView key, std::string_view method, std::string_view path, std::string_view timestamp,
                              std::string_view nonce, ByteView body);

// Adds the nonce (a fresh random UUID v4 as 32 hex digits), the timestamp (whole seconds since 1970 on the
// process clock, "0" before it) and the signature headers, in this order.
void sign_request(HttpRequest& request, std::string_view device_token, std::string_view method, std::string_view path,
                  ByteView body);

// The queued jobs, undecoded: the elements of the answer's "data" array, or none when there is no such
// array; a 404 is an empty queue.
ApiResult<std::vector<Json>> fetch_jobs(const AgentApi& api, std::string_view device_token);
// Acknowledges job `job_id` with its outcome. Success is a 2xx of the cloud's own address whose body is
// empty or a JSON object (the sync's acceptance rule); a redirect is not followed and fails as `network`,
// a body that is not the cloud's fails as `parse`.
ApiResult<void> ack_job(const AgentApi& api, std::string_view device_token, std::int64_t job_id, const JobAck& ack);
// Reports that the device is alive (the body "{}"); success as for an acknowledgement.
ApiResult<void> send_heartbeat(const AgentApi& api, std::string_view device_token);

}  // namespace morvika::agent
