/*
 * Holds the registered commands by name, and takes a command's kind and argument keys from the
 * command reference, so a name must be listed there before either can be read.
 */
#include "dispatch/command_table.hpp"

#include "dispatch/command_reference.hpp"

namespace morvika::app {

namespace command_detail {

static const CommandReference& reference_of(std::string_view name) {
  const CommandReference* reference = find_command_reference(name);
  MORVIKA_VERIFY(reference != nullptr, std::string("a bound command is in the command reference: ").append(name));
  return *reference;
}

CommandKind reference_kind(std::string_view name) { return reference_of(name).kind; }

// Only the number of arguments is compared: a handler taking two fails against three listed keys,
// but two keys listed in the wrong order pass.
std::vector<std::string> reference_keys(std::string_view name, std::size_t handler_arguments) {
  const CommandReference& reference = reference_of(name);
  MORVIKA_VERIFY(reference.argument_keys.size() == handler_arguments,
                 std::string("a handler reads as many arguments as its command lists: ").append(name));
  return {reference.argument_keys.begin(), reference.argument_keys.end()};
}

}  // namespace command_detail

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.get();
}

// The caller shares ownership, so the entry outlives the table if need be; the pointer from find
// does not.
std::shared_ptr<const CommandEntry> CommandTable::find_shared(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

std::vector<const CommandEntry*> CommandTable::entries() const {
  std::vector<const CommandEntry*> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(entry.get());
  return out;
}

void CommandTable::insert(std::shared_ptr<const CommandEntry> entry) {
  // Copied first, since the entry itself moves into the map in the same call. A duplicate name
  // leaves the first entry in place and fails the verify.
  std::string name = entry->name;
  bool added = entries_.emplace(std::move(name), std::move(entry)).second;
  MORVIKA_VERIFY(added, "a command name is registered once");
}

}  // namespace morvika::app
