#include "dispatch/dispatcher.hpp"

#include <exception>

#include "commands/common.hpp"
#include "logging/log.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::dispatch";

// A library that throws inside a handler (JSON access, the file system, an exhausted allocator) must not
// take the till down mid-service: the call fails alone, with one text, and the log keeps the detail.
// Violated internal assumptions do not come here: they end the process through MORVIKA_VERIFY.
CommandAnswer run_guarded(const CommandEntry& entry, AppContext& ctx, const CallArgs& args) {
  try {
    // Before the handler reads anything: a device that a lock-screen recovery left open to everybody answers
    // nothing else until its owner has paired it again and its first manager exists.
    if (auto refusal = recovery_refusal(ctx, entry.name)) return std::unexpected(std::move(*refusal));
    return entry.run(ctx, args);
  } catch (const std::exception& e) {
    log::error(kLogTarget, "komut {} beklenmeyen hatayla bitti: {}", entry.name, quote_for_log(e.what()));
  } catch (...) {
    log::error(kLogTarget, "komut {} bilinmeyen bir hatayla bitti", entry.name);
  }
  return std::unexpected(unexpected_failure_text(entry.name));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  // The name is whatever the page sent; it comes back escaped and cut like every echoed value.
  return fmt::format("Command {} not found", quote_for_log(name));
}

std::string unexpected_failure_text(std::string_view command) {
  return fmt::format("Beklenmeyen bir hata oluştu, işlem tamamlanamadı ({})", command);
}

bool dispatch_command(const CommandTable& table, AppContext& ctx, CommandCall&& call) {
  auto entry = table.find_shared(call.name);
  if (entry == nullptr) return false;
  // A body of 1, [] or "s" is no call without arguments: run as one, a command whose keys are all optional
  // would do its work (print, close, write) for a request that asked for nothing of the kind.
  if (auto refusal = non_object_arguments_refusal(entry->name, call.args)) {
    call.answer.complete(std::unexpected(std::move(*refusal)));
    return true;
  }
  if (entry->kind == CommandKind::immediate) {
    call.answer.complete(run_guarded(*entry, ctx, call.args));
    return true;
  }
  WorkerPool& pool = entry->kind == CommandKind::blocking ? ctx.blocking
                     : entry->kind == CommandKind::cloud  ? ctx.cloud
                                                          : ctx.workers;
  pool.post([entry = std::move(entry), &ctx, args = std::move(call.args), answer = std::move(call.answer)]() mutable {
    answer.complete(run_guarded(*entry, ctx, args));
  });
  return true;
}

void invoke_command(const CommandTable& table, AppContext& ctx, CommandCall call) {
  // dispatch_command takes the call only when it handles it; otherwise `call` is still whole here.
  if (dispatch_command(table, ctx, std::move(call))) return;
  call.answer.complete(std::unexpected(command_not_found_text(call.name)));
}

}  // namespace morvika::app
