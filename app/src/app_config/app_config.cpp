/*
 * Turns the embedded JSON configuration into an AppConfig and answers questions about it. The text
 * is parsed twice, into a key-sorted tree for the settings and an order-keeping one for the
 * security policy, and one reader fills the record from both, stopping at the first fault. Errors
 * gain context on the way up, so a message names the section and the field. The compiled-in copy
 * is parsed on first use and shared from then on.
 */
#include "app_config/app_config.hpp"

#include <set>

namespace morvika::app {
namespace {

// Looks the key up itself, so that an absent field and an unreadable value give different
// messages; the second is wrapped with the key.
template <class T>
Result<T> member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return fail("missing field `{}`", key);
  return JsonValue<T>::read(*it).with_context([&] { return fmt::format("`{}`", key); });
}

// The fallback stands in for an absent key only; a value that is present but does not read is
// still an error.
template <class T>
Result<T> member_or(const Json& object, std::string_view key, T fallback) {
  if (!object.contains(key)) return fallback;
  return member<T>(object, key);
}

// The directives in the order the document gives them: a Json object would sort them.
Result<ContentPolicy> read_policy(const OJson& csp) {
  if (!csp.is_object()) return fail("`csp` must be an object");
  ContentPolicy policy;
  for (const auto& [name, sources] : csp.items()) {
    if (std::ranges::find(policy, name, &CspDirective::name) != policy.end())
      return fail("directive `{}` given twice", name);
    // An empty source list is accepted and gives a directive with no sources.
    CspDirective d{name, {}};
    if (!sources.is_array()) return fail("directive `{}` must be a list of sources", name);
    for (const auto& s : sources) {
      if (!s.is_string()) return fail("directive `{}` must be a list of sources", name);
      d.sources.push_back(s.get<std::string>());
    }
    policy.push_back(std::move(d));
  }
  return policy;
}

Result<AppConfig> read_config(const Json& doc, const OJson& ordered) {
  if (!doc.is_object()) return fail("the configuration must be an object");
  AppConfig c;
  c.product_name = TRY(member<std::string>(doc, "productName"));
  c.version = TRY(member<std::string>(doc, "version"));
  c.identifier = TRY(member<std::string>(doc, "identifier"));
  // With no `package` section the lookup runs on an empty object, so the error names the missing
  // `name` field.
  const Json package = doc.value("package", Json::object());
  c.package_name = TRY(member<std::string>(package, "name"));
  c.package_description = TRY(member<std::string>(package, "description"));
  c.windows = TRY(member<std::vector<WindowConfig>>(doc, "windows"));
  // Labels must be unique because AppConfig::window returns the first match; a second window of
  // that label could not be reached.
  std::set<std::string> labels;
  for (const auto& w : c.windows) {
    if (!labels.insert(w.label).second) return fail("window label `{}` given twice", w.label);
  }

  const Json security = doc.value("security", Json::object());
  if (!security.is_object()) return fail("`security` must be an object");
  // Only the policy is read from the ordered tree. Without a `csp` the policy stays empty and
  // reading goes on.
  auto osec = ordered.find("security");
  if (osec != ordered.end() && osec->is_object() && osec->contains("csp"))
    c.policy = TRY(read_policy((*osec)["csp"]).context("`security.csp`"));
  // An absent section acts as an empty object: the asset protocol is off and its scope is empty.
  const Json assets = security.value("assetProtocol", Json::object());
  c.asset_protocol = TRY(member_or<bool>(assets, "enable", false));
  c.asset_scope = TRY(member_or<std::vector<std::string>>(assets, "scope", {}));
  c.capability_files = TRY(member_or<std::vector<std::string>>(security, "capabilities", {}));

  c.tray = TRY(member<TrayConfig>(doc, "trayIcon"));
  // Stays an object even when the document has no `plugins`, so lookups by plugin name need no
  // special case.
  c.plugins = doc.value("plugins", Json::object());
  if (!c.plugins.is_object()) return fail("`plugins` must be an object");
  for (const auto& [name, settings] : c.plugins.items()) {
    if (!settings.is_object()) return fail("plugin settings `{}` must be an object", name);
  }
  return c;
}

}  // namespace

// The pointer refers into `windows`: it is valid only while this configuration lives and the
// vector is not changed. Null for an unknown label.
const WindowConfig* AppConfig::window(std::string_view label) const {
  auto it = std::ranges::find(windows, label, &WindowConfig::label);
  return it == windows.end() ? nullptr : &*it;
}

Result<AppConfig> parse_app_config(std::string_view text) {
  auto ordered = TRY(parse_json_document(text).context("uygulama yapilandirmasi okunamadi"));
  auto doc = TRY(parse_json(text).context("uygulama yapilandirmasi okunamadi"));
  return read_config(doc, ordered).context("uygulama yapilandirmasi gecersiz");
}

bool updater_active(const AppConfig& config) {
  auto section = config.plugins.find("updater");
  if (section == config.plugins.end() || !section->is_object()) return true;
  auto active = section->find("active");
  if (active == section->end() || !active->is_boolean()) return true;
  return active->get<bool>();
}

std::optional<std::filesystem::path> asset_scope_dir(std::string_view entry, const std::filesystem::path& app_cache) {
  constexpr std::string_view kPrefix = "$APPCACHE/";
  constexpr std::string_view kSuffix = "/**";
  if (!entry.starts_with(kPrefix) || !entry.ends_with(kSuffix) || entry.size() <= kPrefix.size() + kSuffix.size())
    return std::nullopt;
  std::string_view dir = entry.substr(kPrefix.size(), entry.size() - kPrefix.size() - kSuffix.size());
  std::filesystem::path rel(dir);
  for (const auto& part : rel) {
    // A trailing slash shows up as an empty last component, so "a/" is refused along with the dot
    // components.
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
  }
  return app_cache / rel;
}

const AppConfig& compiled_app_config() {
  // A function-local static is initialised once even when several threads call first; the
  // reference stays valid until static destruction.
  static const AppConfig config = [] {
    auto parsed = parse_app_config(compiled_file("morvika.json"));
    MORVIKA_VERIFY(parsed.has_value(), parsed ? "" : parsed.error().chain());
    return std::move(*parsed);
  }();
  return config;
}

// For names fixed at build time: an unknown name fails the verification instead of returning an
// empty view.
std::string_view compiled_file(std::string_view name) {
  const EmbeddedFile* f = find_embedded_file(compiled_config_files(), name);
  MORVIKA_VERIFY(f != nullptr, fmt::format("{} is compiled in", name));
  return f->bytes;
}

}  // namespace morvika::app
