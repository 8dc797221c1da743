// The command table: every command the interface can call, by name, with its execution kind, its
// argument keys in the order the handler reads them, and its handler. The name, kind and keys are written
// once, in the command reference (dispatch/command_reference.cpp); each command module only binds its
// handlers there through `register_<group>_commands(CommandTable&)`:
//
//   table.bind("pos_open_session", open_session);
//
// where `open_session` is `Result<Session>(AppContext&, std::int64_t, std::optional<std::int64_t>)`: the
// reference's keys are read in order into the handler's parameters, a `std::optional<T>` parameter being an
// optional argument and any other a required one.
// The handler's result is answered as its JSON form (records by their writers, lists as arrays, none as
// null, no value as null); its error as the error's text with its causes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_context.hpp"
#include "dispatch/answer.hpp"
#include "dispatch/arguments.hpp"

namespace morvika::app {

// Which threads run a command. `task`: an ordinary command whose work is the database (it may wait only for
// the database lock), on the small command pool. `blocking`: a command that may wait on local work — a PIN
// hash, a backup or restore, a printer, a file, a CSV import — on the blocking pool, so that it never holds
// up the others. `cloud`: a command whose work is mainly a call to the cloud, on a pool of its own, so that a
// cloud that stops answering fills that pool and nothing else: a login, a sale or a close never queue behind
// it. `immediate`: answers from fixed data on the calling thread before the dispatcher returns.
enum class CommandKind { task, blocking, cloud, immediate };

struct ArgumentKey {
  std::string key;
  bool required = true;
  friend bool operator==(const ArgumentKey&, const ArgumentKey&) = default;
};

struct CommandEntry {
  std::string name;
  CommandKind kind = CommandKind::task;
  std::vector<ArgumentKey> arguments;
  // Decodes the arguments in table order (the first failure is the answer and the handler does not run),
  // then runs the handler. Exceptions pass through: the dispatcher catches them at the task boundary.
  std::function<CommandAnswer(AppContext&, const CallArgs&)> run;
};

namespace command_detail {

template <class T>
OJson answer_value(const T& value) {
  if constexpr (std::is_same_v<T, OJson>) {
    return value;
  } else if constexpr (std::is_same_v<T, Json>) {
    return OJson(value);
  } else {
    return JsonValue<T>::write(value);
  }
}

template <class R>
CommandAnswer to_answer(Result<R>&& result) {
  if (!result) return std::unexpected(result.error().chain());
  if constexpr (std::is_void_v<R>) {
    return OJson(nullptr);
  } else {
    return answer_value(*result);
  }
}

template <class Handler, class... Args>
CommandAnswer decode_and_run(const std::string& command, const Handler& handler, AppContext& ctx, const CallArgs& call,
                             const std::tuple<Args...>& specs) {
  std::tuple<std::optional<typename Args::value_type>...> values;
  std::string error;
  auto decode = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    auto value = std::get<I>(specs).read(call, command);
    if (!value) {
      error = value.error().message();
      return false;
    }
    std::get<I>(values).emplace(std::move(*value));
    return true;
  };
  bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (decode(std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::index_sequence_for<Args...>{});
  if (!decoded) return std::unexpected(std::move(error));
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return to_answer(std::invoke(handler, ctx, std::move(*std::get<I>(values))...));
  }
  (std::index_sequence_for<Args...>{});
}

// The argument declaration a handler parameter stands for.
template <class T>
struct ArgumentFor {
  using type = RequiredArg<T>;
};
template <class T>
struct ArgumentFor<std::optional<T>> {
  using type = OptionalArg<T>;
};

// The parameters of a handler after its `AppContext&`.
template <class F>
struct HandlerParameters : HandlerParameters<decltype(&F::operator())> {};
template <class R, class... A>
struct HandlerParameters<R (*)(AppContext&, A...)> {
  using type = std::tuple<std::decay_t<A>...>;
};
template <class R, class... A>
struct HandlerParameters<R(AppContext&, A...)> : HandlerParameters<R (*)(AppContext&, A...)> {};
template <class C, class R, class... A>
struct HandlerParameters<R (C::*)(AppContext&, A...) const> : HandlerParameters<R (*)(AppContext&, A...)> {};
template <class C, class R, class... A>
struct HandlerParameters<R (C::*)(AppContext&, A...)> : HandlerParameters<R (*)(AppContext&, A...)> {};

// What the command reference says of `name`; an unknown name, or a handler taking another number of
// arguments than the reference lists, is an internal fault.
CommandKind reference_kind(std::string_view name);
std::vector<std::string> reference_keys(std::string_view name, std::size_t handler_arguments);

}  // namespace command_detail

class CommandTable {
 public:
  // Adds a command. Names are unique: registering one twice is an internal fault.
  template <class Handler, class... Args>
  void add(std::string name, CommandKind kind, Handler handler, Args... args) {
    auto entry = std::make_shared<CommandEntry>();
    entry->name = name;
    entry->kind = kind;
    entry->arguments = {ArgumentKey{args.key, Args::kRequired}...};
    entry->run = [name, handler = std::move(handler), specs = std::make_tuple(std::move(args)...)](
                     AppContext& ctx, const CallArgs& call) {
      return command_detail::decode_and_run(name, handler, ctx, call, specs);
    };
    insert(std::move(entry));
  }

  // Binds `handler` to the command `name` of the command reference, which gives its kind and argument keys.
  template <class Handler>
  void bind(std::string_view name, Handler handler) {
    using Params = typename command_detail::HandlerParameters<std::decay_t<Handler>>::type;
    auto keys = command_detail::reference_keys(name, std::tuple_size_v<Params>);
    bind_with(std::string(name), command_detail::reference_kind(name), std::move(handler), keys,
              static_cast<Params*>(nullptr));
  }

  // The entry whose name equals `name` byte for byte, or null. Allocates nothing.
  const CommandEntry* find(std::string_view name) const;
  std::shared_ptr<const CommandEntry> find_shared(std::string_view name) const;

  // Every entry, by name.
  std::vector<const CommandEntry*> entries() const;
  std::size_t size() const { return entries_.size(); }

 private:
  template <class Handler, class... P>
  void bind_with(std::string name, CommandKind kind, Handler handler, const std::vector<std::string>& keys,
                 std::tuple<P...>*) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      add(std::move(name), kind, std::move(handler), typename command_detail::ArgumentFor<P>::type{keys[I]}...);
    }(std::index_sequence_for<P...>{});
  }

  void insert(std::shared_ptr<const CommandEntry> entry);
  std::map<std::string, std::shared_ptr<const CommandEntry>, std::less<>> entries_;
};

}  // namespace morvika::app
