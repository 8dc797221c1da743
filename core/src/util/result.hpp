// Errors are values: every fallible operation returns Result<T>. An Error carries a message and the chain
// of errors that caused it; chain() renders "message: cause: cause", the form users and logs see.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morvika {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // The message followed by each cause, joined by ": ".
  std::string chain() const;

  // A new error whose message is `message` and whose cause is this error.
  Error wrap(std::string message) const& { return Error(std::move(message), *this); }
  Error wrap(std::string message) && { return Error(std::move(message), std::move(*this)); }

  friend bool operator==(const Error& a, const Error& b) { return a.chain() == b.chain(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}

  // On failure, wraps the error in a new one whose message is `message`.
  Result context(std::string message) && {
    if (this->has_value()) return std::move(*this);
    return std::unexpected(std::move(this->error()).wrap(std::move(message)));
  }
  template <class F>
  Result with_context(F&& make_message) && {
    if (this->has_value()) return std::move(*this);
    return std::unexpected(std::move(this->error()).wrap(std::forward<F>(make_message)()));
  }
};

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }
template <class... A>
std::unexpected<Error> fail(fmt::format_string<A...> f, A&&... args) {
  return std::unexpected(Error(fmt::format(f, std::forward<A>(args)...)));
}

// Logs the violated assumption and ends the process: an internal fault must not limp on.
[[noreturn]] void verify_failed(const char* expr, const char* file, int line, std::string_view message);

}  // namespace morvika

// Unwraps a Result or returns its error from the enclosing function (which returns any Result<U>).
#define TRY(expr)                                                             \
  ({                                                                          \
    auto&& morvika_try_result_ = (expr);                                      \
    if (!morvika_try_result_.has_value())                                     \
      return ::std::unexpected(::std::move(morvika_try_result_).error());     \
    *::std::move(morvika_try_result_);                                        \
  })

// As TRY, wrapping the error in `message` first.
#define TRY_CTX(expr, message)                                                                  \
  ({                                                                                            \
    auto&& morvika_try_result_ = (expr);                                                        \
    if (!morvika_try_result_.has_value())                                                       \
      return ::std::unexpected(::std::move(morvika_try_result_).error().wrap((message)));       \
    *::std::move(morvika_try_result_);                                                          \
  })

#define MORVIKA_VERIFY(cond, message)                                       \
  do {                                                                      \
    if (!(cond)) ::morvika::verify_failed(#cond, __FILE__, __LINE__, (message)); \
  } while (0)

template <>
struct fmt::formatter<morvika::Error> : fmt::formatter<std::string_view> {
  auto format(const morvika::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.chain(), ctx);
  }
};
