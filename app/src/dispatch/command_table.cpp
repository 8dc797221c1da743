#include "dispatch/command_table.hpp"

namespace morvika::app {

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.get();
}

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
  std::string name = entry->name;
  bool added = entries_.emplace(std::move(name), std::move(entry)).second;
  MORVIKA_VERIFY(added, "a command name is registered once");
}

}  // namespace morvika::app
