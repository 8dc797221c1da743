/*
 * Plays the print-job service by registering handlers on a FakeCloud and keeping what they share
 * in one State. Each request first passes signed_properly; a refused one gets 401 and touches only
 * the refusal count, an accepted one changes the list, the acknowledgements or a counter under the
 * mutex. The test works on the same State from its own thread, and the wait functions sleep on the
 * condition variable that accepted requests signal.
 */
#include "fakes/fake_print_cloud.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace morvika::testing {
namespace {

constexpr const char* kJobs = "/api/v1/print/jobs";
constexpr const char* kHeartbeat = "/api/v1/print/heartbeat";

std::string hex(const unsigned char* data, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// Standard base64 from OpenSSL, then the URL-safe letters and no padding.
std::string base64url(const unsigned char* data, int size) {
  // Four characters for every started group of three bytes: 32 bytes give 4 * (34 / 3) = 44, and
  // 43 once the single '=' is stripped. EVP_EncodeBlock also writes a closing NUL, which falls on
  // the string's own terminator.
  std::string out(static_cast<std::size_t>(4 * ((size + 2) / 3)), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, size);
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  std::ranges::replace(out, '+', '-');
  std::ranges::replace(out, '/', '_');
  return out;
}

bool is_lower_hex(const std::string& s, std::size_t size) {
  return s.size() == size &&
         std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The handlers hold this by shared_ptr instead of capturing the FakePrintCloud, so it lives as
// long as the cloud can call one. The token is set before the first route exists and then only
// read, so it needs no lock.
struct FakePrintCloud::State {
  std::string token;
  std::string prefix;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> list;
  std::vector<PrintAck> acks;
  int jobs_status = 0;
  std::string jobs_body;
  int heartbeat_status = 0;
  std::size_t fetches = 0;
  std::size_t heartbeats = 0;
  std::size_t refused = 0;

  // Whether the request carries the token and a signature over `path` (the path under the base).
  bool signed_properly(const RecordedRequest& r, const std::string& path) {
    std::string nonce = r.header("X-Durnavi-Nonce");
    std::string timestamp = r.header("X-Durnavi-Timestamp");
    // The caller must not hold the mutex, since a refusal locks it below. all_of is true for an
    // empty range, hence the separate test for an empty timestamp.
    bool ok = r.header("Authorization") == "Bearer " + token && is_lower_hex(nonce, 32) && !timestamp.empty() &&
              std::ranges::all_of(timestamp, [](char c) { return c >= '0' && c <= '9'; }) &&
              r.header("X-Durnavi-Signature") == expected_signature(token, r.method, path, timestamp, nonce, r.body);
    if (!ok) {
      std::lock_guard lock(mutex);
      // No notify here: none of the wait functions looks at this count.
      ++refused;
    }
    return ok;
  }

  CannedResponse job_list() {
    std::lock_guard lock(mutex);
    // Counted before the answer is picked, so forced error statuses count as fetches too. Elements
    // are joined as raw text: A and B give {"data":[A,B]}, an empty list gives {"data":[]}.
    ++fetches;
    changed.notify_all();
    if (jobs_status != 0) return {jobs_status, jobs_body};
    std::string body = R"({"data":[)";
    for (std::size_t i = 0; i < list.size(); ++i) body += (i ? "," : "") + list[i].first;
    return {200, body + "]}"};
  }

  CannedResponse acknowledged(std::int64_t id, const std::string& body) {
    std::lock_guard lock(mutex);
    acks.push_back({id, body});
    // An element queued without an id never compares equal and stays. A repeated acknowledgement
    // erases nothing but is still recorded and answered 200.
    std::erase_if(list, [&](const auto& e) { return e.second == id; });
    changed.notify_all();
    return {200, R"({"ok":true})"};
  }
};

std::string FakePrintCloud::expected_signature(const std::string& token, const std::string& method,
                                               const std::string& path, const std::string& timestamp,
                                               const std::string& nonce, const std::string& body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(body.data(), body.size(), digest, &size, EVP_sha256(), nullptr);
  // Five lines with no newline after the last. The body enters only as the hex of its SHA-256, so
  // an empty body still fills its line.
  std::string canonical = method + "\n" + path + "\n" + timestamp + "\n" + nonce + "\n" + hex(digest, size);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned mac_size = 0;
  HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
       reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), mac, &mac_size);
  return base64url(mac, static_cast<int>(mac_size));
}

FakePrintCloud::FakePrintCloud(FakeCloud& cloud, std::string token, std::string prefix)
    : cloud_(cloud), prefix_(std::move(prefix)), state_(std::make_shared<State>()) {
  state_->token = std::move(token);
  state_->prefix = prefix_;
  auto state = state_;
  cloud_.on("GET", prefix_ + kJobs, [state](const RecordedRequest& r) {
    if (!state->signed_properly(r, kJobs)) return CannedResponse{401, R"({"error":"imza"})"};
    return state->job_list();
  });
  cloud_.on("POST", prefix_ + kHeartbeat, [state](const RecordedRequest& r) {
    if (!state->signed_properly(r, kHeartbeat)) return CannedResponse{401, R"({"error":"imza"})"};
    std::lock_guard lock(state->mutex);
    ++state->heartbeats;
    state->changed.notify_all();
    return CannedResponse{state->heartbeat_status != 0 ? state->heartbeat_status : 200, "{}"};
  });
}

std::string FakePrintCloud::base_url() const {
  return cloud_.base_url() + prefix_;
}

// One exact route per id: under "/tenant/7", id 5 is served at /tenant/7/api/v1/print/jobs/5/ack,
// but the signature is checked over /api/v1/print/jobs/5/ack.
void FakePrintCloud::accept_ack(std::int64_t id) {
  std::string path = std::string(kJobs) + "/" + std::to_string(id) + "/ack";
  auto state = state_;
  cloud_.on("POST", prefix_ + path, [state, id, path](const RecordedRequest& r) {
    if (!state->signed_properly(r, path)) return CannedResponse{401, R"({"error":"imza"})"};
    return state->acknowledged(id, r.body);
  });
}

void FakePrintCloud::queue(std::string element, std::optional<std::int64_t> ack_id) {
  // The route comes first, so a client that fetches the element at once can already acknowledge
  // it.
  if (ack_id) accept_ack(*ack_id);
  std::lock_guard lock(state_->mutex);
  state_->list.emplace_back(std::move(element), ack_id);
}

void FakePrintCloud::queue_job(std::int64_t id, std::string target, std::string type, std::string payload) {
  // Doubled braces are literal ones in fmt. The payload goes in unquoted and must itself be JSON;
  // type and target are not escaped, so they must not hold quotes or backslashes.
  queue(fmt::format(R"({{"id":{},"type":"{}","target":"{}","payload":{}}})", id, type, target, payload), id);
}

void FakePrintCloud::answer_jobs_with(int status, std::string body) {
  std::lock_guard lock(state_->mutex);
  // The list is left alone and acknowledgements still shorten it, so status 0 brings back whatever
  // remains.
  state_->jobs_status = status;
  state_->jobs_body = std::move(body);
}

void FakePrintCloud::answer_heartbeat_with(int status) {
  std::lock_guard lock(state_->mutex);
  state_->heartbeat_status = status;
}

std::vector<PrintAck> FakePrintCloud::acks() const {
  std::lock_guard lock(state_->mutex);
  return state_->acks;
}

std::vector<PrintAck> FakePrintCloud::wait_for_acks(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Returns at once when n is already reached and gives up at the limit, so the caller has to
  // check the size of the result.
  state_->changed.wait_for(lock, limit, [&] { return state_->acks.size() >= n; });
  return state_->acks;
}

std::size_t FakePrintCloud::fetches() const {
  std::lock_guard lock(state_->mutex);
  return state_->fetches;
}

std::size_t FakePrintCloud::heartbeats() const {
  std::lock_guard lock(state_->mutex);
  return state_->heartbeats;
}

std::size_t FakePrintCloud::wait_for_fetches(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, limit, [&] { return state_->fetches >= n; });
  return state_->fetches;
}

std::size_t FakePrintCloud::wait_for_heartbeats(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, limit, [&] { return state_->heartbeats >= n; });
  return state_->heartbeats;
}

std::size_t FakePrintCloud::refused() const {
  std::lock_guard lock(state_->mutex);
  return state_->refused;
}

}  // namespace morvika::testing
