/*
 * Each path moves the delivery function out of the slot before calling it, so completing, dropping
 * or overwriting a slot delivers at most one answer.
 */
#include "dispatch/answer.hpp"

#include <memory>

#include "util/result.hpp"

namespace morvika::app {

AnswerSlot& AnswerSlot::operator=(AnswerSlot&& other) noexcept {
  if (this != &other) {
    abandon();
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

AnswerSlot::~AnswerSlot() {
  abandon();
}

void AnswerSlot::complete(CommandAnswer answer) {
  MORVIKA_VERIFY(deliver_ != nullptr, "a command's answer slot is completed exactly once");
  // Emptied before the call: if delivery throws, the destructor finds nothing pending and does not
  // deliver again.
  auto deliver = std::exchange(deliver_, nullptr);
  deliver(std::move(answer));
}

void AnswerSlot::abandon() noexcept {
  if (!deliver_) return;
  auto deliver = std::exchange(deliver_, nullptr);
  try {
    deliver(std::unexpected(std::string(kUnansweredText)));
  } catch (...) {
    // The page is gone or memory is exhausted; there is no one left to tell.
  }
}

std::pair<AnswerSlot, std::future<CommandAnswer>> answer_future() {
  // The slot's function keeps the promise alive after this returns; a dropped slot fulfils the
  // future with kUnansweredText.
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  auto future = promise->get_future();
  return {AnswerSlot([promise](CommandAnswer a) { promise->set_value(std::move(a)); }), std::move(future)};
}

}  // namespace morvika::app
