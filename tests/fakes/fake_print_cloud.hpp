// The cloud's print-job service on a FakeCloud: the job list (GET /api/v1/print/jobs), the acknowledgement
// of one job (POST /api/v1/print/jobs/<id>/ack) and the heartbeat (POST /api/v1/print/heartbeat). Every
// request must carry "Bearer <token>" and the nonce, timestamp and signature headers, the signature
// recomputed here on its own over the path under the base address; anything else gets 401. A queued job
// stays on the list until it is acknowledged, as the cloud offers an unacknowledged job again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_cloud.hpp"

namespace morvika::testing {

struct PrintAck {
  std::int64_t id = 0;
  std::string body;
  friend bool operator==(const PrintAck&, const PrintAck&) = default;
};

class FakePrintCloud {
 public:
  // Serves on `cloud` under `prefix`, the path part of the base address ("" or "/tenant/7").
  FakePrintCloud(FakeCloud& cloud, std::string token, std::string prefix = "");

  // The base address the agent is configured with.
  std::string base_url() const;

  // Puts a raw element (any JSON text, broken ones too) on the list, until an acknowledgement of
  // `ack_id` takes it off; acknowledgements of that id are answered from now on.
  void queue(std::string element, std::optional<std::int64_t> ack_id);
  // Puts a well-formed job on the list.
  void queue_job(std::int64_t id, std::string target, std::string type = "order",
                 std::string payload = R"({"kind":"order_ticket","items":[{"qty":1,"name":"Adana"}]})");
  // Answers acknowledgements of `id` without queueing anything.
  void accept_ack(std::int64_t id);

  // Later job-list answers get this status and body instead of the list (0: the list again).
  void answer_jobs_with(int status, std::string body = "{}");
  // Later heartbeats get this status (0: 200 again).
  void answer_heartbeat_with(int status);

  std::vector<PrintAck> acks() const;
  // Waits until `n` acknowledgements arrived; returns them.
  std::vector<PrintAck> wait_for_acks(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t fetches() const;
  std::size_t heartbeats() const;
  // Waits until `n` job-list requests (or heartbeats) arrived; returns how many did.
  std::size_t wait_for_fetches(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t wait_for_heartbeats(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Requests refused for a missing or wrong token or signature.
  std::size_t refused() const;

  // The signature of one request as the cloud checks it.
  static std::string expected_signature(const std::string& token, const std::string& method, const std::string& path,
                                        const std::string& timestamp, const std::string& nonce,
                                        const std::string& body);

 private:
  struct State;
  FakeCloud& cloud_;
  std::string prefix_;
  std::shared_ptr<State> state_;
};

}  // namespace morvika::testing
