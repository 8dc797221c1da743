// Build-time generator of embedded files.
//
//   embed_assets table <bundle-dir> <out.cpp> <qualified function name>
//     Every file below the directory, compressed with Brotli, in a perfect-hash table, with the sha256
//     content-security hashes of every script file and of each HTML page's inline scripts:
//     `const morvika::app::AssetTable& <function>()`.
//
//   embed_assets files <out.cpp> <qualified function name> <name>=<path>...
//     The files as they are: `std::span<const morvika::app::EmbeddedFile> <function>()`.
//
// The output is written only when it changes, so an unchanged bundle compiles nothing again.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assets/perfect_hash.hpp"

namespace fs = std::filesystem;
using morvika::app::asset_hash;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "embed_assets: " << message << "\n";
  std::exit(1);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec) && read_all(path) == text) return;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) die("cannot write " + path.string());
}

std::string brotli(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    die("brotli compression failed");
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", the form a content security policy takes.
std::string csp_hash(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) die("sha256 failed");
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text of every <script> element without a src attribute, as the browser hashes it.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t after = pos + 7;
    if (after < low.size() && !(std::isspace(static_cast<unsigned char>(low[after])) || low[after] == '>')) {
      pos = after;
      continue;
    }
    std::size_t tag_end = low.find('>', after);
    if (tag_end == std::string::npos) break;
    std::string attrs = low.substr(after, tag_end - after);
    std::size_t close = low.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t a = attrs.find("src"); a != std::string::npos; a = attrs.find("src", a + 3)) {
      bool starts = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
      std::size_t e = a + 3;
      while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
      if (starts && e < attrs.size() && attrs[e] == '=') has_src = true;
    }
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 8;
  }
  return out;
}

bool is_script_file(const std::string& path) {
  return path.ends_with(".js") || path.ends_with(".mjs");
}

// Splits "a::b::name" into the namespaces and the function name.
std::pair<std::vector<std::string>, std::string> split_name(const std::string& qualified) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t p; (p = qualified.find("::", start)) != std::string::npos; start = p + 2)
    parts.push_back(qualified.substr(start, p - start));
  std::string name = qualified.substr(start);
  if (name.empty()) die("bad function name " + qualified);
  return {parts, name};
}

// A C++ string literal of arbitrary bytes, in lines of 32 bytes.
void write_literal(std::ostream& out, const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  if (bytes.empty()) {
    out << "\"\"";
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); i += 32) {
    out << "\n    \"";
    for (std::size_t j = i; j < std::min(bytes.size(), i + 32); ++j) {
      auto c = static_cast<unsigned char>(bytes[j]);
      out << "\\x" << hex[c >> 4] << hex[c & 15];
    }
    out << "\"";
  }
}

std::string quoted(const std::string& text) {
  std::ostringstream out;
  write_literal(out, text);
  return out.str();
}

struct Entry {
  std::string path;
  std::string content;
};

struct Layout {
  std::vector<std::uint32_t> seeds;
  std::vector<int> slot_of;  // entry index -> slot
  std::size_t slots = 0;
};

// Hash and displace: the largest buckets first, each with the first seed that places all its paths in
// free slots.
std::optional<Layout> place(const std::vector<Entry>& entries, std::size_t slots) {
  std::size_t n = entries.size();
  std::size_t buckets = std::max<std::size_t>(1, n);
  std::vector<std::vector<int>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) members[asset_hash(entries[i].path, 0) % buckets].push_back(static_cast<int>(i));
  std::vector<std::size_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return members[a].size() > members[b].size(); });

  Layout layout;
  layout.slots = slots;
  layout.seeds.assign(buckets, 1);
  layout.slot_of.assign(n, -1);
  std::vector<bool> used(slots, false);
  for (std::size_t b : order) {
    if (members[b].empty()) continue;
    bool placed = false;
    for (std::uint32_t seed = 1; seed < (1u << 22) && !placed; ++seed) {
      std::vector<std::size_t> chosen;
      bool ok = true;
      for (int i : members[b]) {
        std::size_t s = asset_hash(entries[static_cast<std::size_t>(i)].path, seed) % slots;
        if (used[s] || std::find(chosen.begin(), chosen.end(), s) != chosen.end()) {
          ok = false;
          break;
        }
        chosen.push_back(s);
      }
      if (!ok) continue;
      for (std::size_t k = 0; k < chosen.size(); ++k) {
        used[chosen[k]] = true;
        layout.slot_of[static_cast<std::size_t>(members[b][k])] = static_cast<int>(chosen[k]);
      }
      layout.seeds[b] = seed;
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

void open_namespaces(std::ostream& out, const std::vector<std::string>& ns) {
  for (const auto& n : ns) out << "namespace " << n << " {\n";
}
void close_namespaces(std::ostream& out, const std::vector<std::string>& ns) {
  for (auto it = ns.rbegin(); it != ns.rend(); ++it) out << "}  // namespace " << *it << "\n";
}

int make_table(const fs::path& dir, const fs::path& out_path, const std::string& function) {
  if (!fs::is_directory(dir)) die("not a directory: " + dir.string());
  std::vector<Entry> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = "/" + fs::relative(e.path(), dir).generic_string();
    entries.push_back({rel, read_all(e.path())});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  if (entries.empty()) die("no files in " + dir.string());

  std::optional<Layout> layout;
  for (std::size_t slots = entries.size(); !layout; slots += std::max<std::size_t>(1, entries.size() / 8))
    layout = place(entries, slots);

  auto [ns, name] = split_name(function);
  std::ostringstream out;
  out << "// Generated by embed_assets from " << dir.generic_string() << "; do not edit.\n"
      << "#include \"assets/asset_table.hpp\"\n\n";
  open_namespaces(out, ns);
  out << "namespace {\n\n";

  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    out << "constexpr char kData" << i << "[] =";
    write_literal(out, brotli(e.content));
    out << ";\n";
    if (is_script_file(e.path)) script_hashes.push_back(csp_hash(e.content));
    if (e.path.ends_with(".html")) {
      std::vector<std::string> hashes;
      for (const auto& s : inline_scripts(e.content)) hashes.push_back(csp_hash(s));
      if (!hashes.empty()) pages.emplace_back(e.path, std::move(hashes));
    }
  }

  std::vector<int> entry_at(layout->slots, -1);
  for (std::size_t i = 0; i < entries.size(); ++i) entry_at[static_cast<std::size_t>(layout->slot_of[i])] = static_cast<int>(i);
  out << "\nconstexpr morvika::app::EmbeddedAsset kSlots[] = {\n";
  for (int i : entry_at) {
    if (i < 0) {
      out << "    {{}, {}, 0},\n";
      continue;
    }
    const Entry& e = entries[static_cast<std::size_t>(i)];
    out << "    {" << quoted(e.path) << ", {kData" << i << ", sizeof(kData" << i << ") - 1}, " << e.content.size()
        << "u},\n";
  }
  out << "};\n\nconstexpr std::uint32_t kSeeds[] = {";
  for (std::size_t i = 0; i < layout->seeds.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << layout->seeds[i] << "u,";
  out << "\n};\n\n";

  out << "constexpr std::string_view kScriptHashes[] = {\n";
  for (const auto& h : script_hashes) out << "    \"" << h << "\",\n";
  if (script_hashes.empty()) out << "    {},\n";
  out << "};\n\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    out << "constexpr std::string_view kPage" << p << "Hashes[] = {\n";
    for (const auto& h : pages[p].second) out << "    \"" << h << "\",\n";
    out << "};\n";
  }
  out << "constexpr morvika::app::PageScriptHashes kPages[] = {\n";
  for (std::size_t p = 0; p < pages.size(); ++p)
    out << "    {" << quoted(pages[p].first) << ", kPage" << p << "Hashes},\n";
  if (pages.empty()) out << "    {{}, {}},\n";
  out << "};\n\n}  // namespace\n\n"
      << "const morvika::app::AssetTable& " << name << "() {\n"
      << "  static const morvika::app::AssetTable table{kSlots, kSeeds, " << entries.size() << "u, "
      << "std::span(kScriptHashes, " << script_hashes.size() << "u), std::span(kPages, " << pages.size() << "u)};\n"
      << "  return table;\n}\n\n";
  close_namespaces(out, ns);
  write_if_changed(out_path, out.str());
  return 0;
}

int make_files(const fs::path& out_path, const std::string& function, const std::vector<std::string>& named_files) {
  auto [ns, name] = split_name(function);
  std::ostringstream out;
  out << "// Generated by embed_assets; do not edit.\n#include \"assets/asset_table.hpp\"\n\n";
  open_namespaces(out, ns);
  out << "namespace {\n\n";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < named_files.size(); ++i) {
    auto eq = named_files[i].find('=');
    if (eq == std::string::npos) die("expected name=path: " + named_files[i]);
    names.push_back(named_files[i].substr(0, eq));
    out << "constexpr char kFile" << i << "[] =";
    write_literal(out, read_all(named_files[i].substr(eq + 1)));
    out << ";\n";
  }
  out << "\nconstexpr morvika::app::EmbeddedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < named_files.size(); ++i)
    out << "    {" << quoted(names[i]) << ", {kFile" << i << ", sizeof(kFile" << i << ") - 1}},\n";
  if (named_files.empty()) out << "    {{}, {}},\n";
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const morvika::app::EmbeddedFile> " << name << "() {\n"
      << "  return std::span(kFiles, " << named_files.size() << "u);\n}\n\n";
  close_namespaces(out, ns);
  write_if_changed(out_path, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "table") return make_table(args[1], args[2], args[3]);
  if (args.size() >= 3 && args[0] == "files")
    return make_files(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  std::cerr << "usage: embed_assets table <dir> <out.cpp> <function> | files <out.cpp> <function> <name>=<path>...\n";
  return 2;
}
