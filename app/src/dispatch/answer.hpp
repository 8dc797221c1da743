// The answer of one command call and the slot it is delivered through. Both bridges (the window's script
// message bridge and the test bridge) hand the dispatcher a slot whose delivery function sends the answer
// back to the calling page.
#pragma once

#include <expected>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include "util/json.hpp"

namespace morvika::app {

// A JSON value on success; on failure one error text, which the page receives as a JSON string.
using CommandAnswer = std::expected<OJson, std::string>;

// The text a slot delivers when it is dropped without an answer, so that the page never waits forever.
inline constexpr std::string_view kUnansweredText = "Komut yanıtlanamadı";

class AnswerSlot {
 public:
  using Deliver = std::move_only_function<void(CommandAnswer)>;

  AnswerSlot() = default;
  explicit AnswerSlot(Deliver deliver) : deliver_(std::move(deliver)) {}
  AnswerSlot(AnswerSlot&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  AnswerSlot& operator=(AnswerSlot&& other) noexcept;
  ~AnswerSlot();

  // Delivers the answer. A slot is completed exactly once: a second completion is an internal fault.
  void complete(CommandAnswer answer);
  bool pending() const { return static_cast<bool>(deliver_); }

 private:
  void abandon() noexcept;
  Deliver deliver_;
};

// A slot whose answer arrives through the returned future.
std::pair<AnswerSlot, std::future<CommandAnswer>> answer_future();

}  // namespace morvika::app
