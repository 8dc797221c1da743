/*
 * Checks that files embedded in the program come back unchanged and are served with the right type
 * and content policy. The lookups run from the exact find() of a table, through resolve_embedded()
 * with its fallbacks, to serve_embedded(), which produces status, type, body and policy. Expected
 * values are computed from the bundle directories on disk, so the tables and those directories
 * must come from the same build. Small helpers hash scripts, split a policy into directives and
 * pull out its nonce.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "assets/serve.hpp"
#include "assets/ui_assets.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "util/crypto.hpp"
#include "util/file.hpp"

namespace morvika::testing {
const app::AssetTable& fixture_asset_table();
}

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using testing::fixture_asset_table;

const fs::path kFixture = MORVIKA_FIXTURE_BUNDLE;

// The order matters, because the tests read the expected sources by index: kPolicy[1] is
// connect-src and kPolicy[2] is img-src. There is no script-src here; serving a page adds it.
const ContentPolicy kPolicy = {
    {"default-src", {"'self'"}},
    {"connect-src", {"'self'", "ipc:", "http://ipc.localhost"}},
    {"img-src", {"'self'", "asset:", "http://asset.localhost", "data:", "blob:"}},
    {"style-src", {"'self'", "'unsafe-inline'"}},
    {"font-src", {"'self'", "data:"}},
};

std::string file_text(const fs::path& p) {
  return read_file(p).value();
}

std::string csp_hash(std::string_view data) {
  auto digest = sha256(data);
  // A SHA-256 digest is 32 bytes, and base64 turns each started group of 3 into 4 characters: 11
  // groups, 44 characters.
  std::string b64(44, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + b64 + "'";
}

// Directive name -> its sources, failing the test when a directive appears twice.
std::map<std::string, std::vector<std::string>> parse_policy(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::size_t start = 0;
  while (start < policy.size()) {
    // In "default-src 'self'; img-src data:" the separator is found at 18, so the first directive
    // is 18 characters long and the next starts at 20. When no separator is left, the rest is the
    // last directive.
    auto end = policy.find("; ", start);
    std::string directive = policy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::istringstream words(directive);
    std::string name, source;
    words >> name;
    EXPECT_FALSE(out.contains(name)) << "directive twice: " << name;
    // Indexing creates the entry even when no source follows, so a directive without sources still
    // counts in the map's size.
    auto& sources = out[name];
    while (words >> source) sources.push_back(source);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

std::string nonce_of(const std::string& policy) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(policy, m, std::regex("'nonce-([0-9a-f]+)'"))) << policy;
  // A failed expectation does not stop the function, so without a match it returns an empty
  // string, and the caller's length check fails too.
  return m.size() > 1 ? m[1].str() : "";
}

TEST(AssetTable, EveryFileOfTheBundleRoundTripsByteForByte) {
  struct Bundle {
    const AssetTable& table;
    fs::path dir;
  } bundles[] = {{fixture_asset_table(), kFixture}, {ui_asset_table(), MORVIKA_EMBEDDED_BUNDLE}};
  for (const auto& b : bundles) {
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(b.dir)) {
      // Directories are skipped so that the number of files can be compared with the table's
      // count.
      if (!e.is_regular_file()) continue;
      ++files;
      // generic_string() uses forward slashes on every platform, matching the table's keys, which
      // start with a slash.
      std::string path = "/" + fs::relative(e.path(), b.dir).generic_string();
      const EmbeddedAsset* asset = b.table.find(path);
      ASSERT_NE(asset, nullptr) << path;
      EXPECT_EQ(asset->path, path);
      EXPECT_EQ(decompress_asset(*asset).value(), file_text(e.path())) << path;
    }
    // The loop proves that each file on disk is in the table; the equal count proves that the
    // table holds nothing more.
    EXPECT_EQ(b.table.count, files) << b.dir;
    // find() is exact: it knows no default document and does not repair case, a missing leading
    // slash or an extra trailing one.
    for (std::string_view absent : {"", "/", "/index.htm", "/INDEX.HTML", "index.html", "/index.html/"}) {
      EXPECT_EQ(b.table.find(absent), nullptr) << absent;
    }
  }
}

TEST(AssetTable, RequestsWithoutAFileOfTheirOwnFallBack) {
  const auto& table = fixture_asset_table();
  // A directory's own index.html is preferred, as for /yardim, and otherwise the root index.html
  // is served, even for a script that does not exist. The query and fragment are dropped first, so
  // /brand/logo.svg?v=2#x finds the logo.
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/pos/rapor", "/index.html"},
      {"/pos/12", "/index.html"},
      {"/_app/immutable/chunks/yok.js", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index", "/index.html"},
      {"/yardim", "/yardim/index.html"},
      {"/yardim/", "/yardim/index.html"},
      {"/brand/logo.svg?v=2#x", "/brand/logo.svg"},
      {"/pos/12?masa=3", "/index.html"},
      {"/_app/version.json", "/_app/version.json"},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* asset = resolve_embedded(table, c.request);
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
  auto page = serve_embedded(table, kPolicy, "/pos/rapor");
  // A route that falls back to the root page is an ordinary 200, not a 404.
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_NE(page.body.find("<h1 id=\"durum\">"), std::string::npos);
}

TEST(AssetTable, HtmlPagesCarryEachDirectiveOnceWithEveryScriptHash) {
  const auto& table = fixture_asset_table();
  std::vector<std::string> file_hashes;
  for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
    if (e.is_regular_file() && e.path().extension() == ".js") file_hashes.push_back(csp_hash(file_text(e.path())));
  }
  ASSERT_EQ(file_hashes.size(), 2u);
  std::string index = file_text(kFixture / "index.html");
  std::vector<std::string> inline_hashes;
  // The class [\s\S] also matches newlines, which a dot does not. The lazy repeat stops at the
  // first closing tag, so two scripts are not joined into one. A tag with a src attribute does not
  // match.
  std::regex inline_script("<script(?: type=\"module\")?>([\\s\\S]*?)</script>");
  // The hash covers the exact text between the tags, including white space.
  for (auto it = std::sregex_iterator(index.begin(), index.end(), inline_script); it != std::sregex_iterator(); ++it)
    inline_hashes.push_back(csp_hash((*it)[1].str()));
  ASSERT_EQ(inline_hashes.size(), 2u);

  struct Case {
    const char* page;
    std::size_t inline_count;
  } cases[] = {{"/index.html", 2}, {"/pos/12", 2}, {"/splashscreen.html", 0}};
  for (const auto& c : cases) {
    auto response = serve_embedded(table, kPolicy, c.page);
    auto policy = parse_policy(response.policy);
    // The five configured directives plus the added script-src.
    EXPECT_EQ(policy.size(), 6u) << response.policy;
    EXPECT_EQ(policy["default-src"], std::vector<std::string>{"'self'"});
    EXPECT_EQ(policy["img-src"], kPolicy[2].sources);
    EXPECT_EQ(policy["connect-src"], kPolicy[1].sources);
    std::vector<std::string> scripts{"'self'"};
    scripts.insert(scripts.end(), file_hashes.begin(), file_hashes.end());
    if (c.inline_count > 0) scripts.insert(scripts.end(), inline_hashes.begin(), inline_hashes.end());
    // A multiset ignores order but still notices a hash listed twice. The index page expects 1 + 2
    // + 2 = 5 entries; the splash page has no inline script and expects 3, the hashes of both
    // script files included.
    std::multiset<std::string> want(scripts.begin(), scripts.end());
    std::multiset<std::string> got(policy["script-src"].begin(), policy["script-src"].end());
    EXPECT_EQ(got, want) << c.page;
    auto& styles = policy["style-src"];
    // One source is added to the two configured ones; its value is not compared here.
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0], "'self'");
    EXPECT_EQ(styles[1], "'unsafe-inline'");
  }
}

TEST(AssetTable, EachHtmlResponseHasItsOwnNonceWrittenIntoItsDocument) {
  const auto& table = fixture_asset_table();
  auto first = serve_embedded(table, kPolicy, "/index.html");
  auto second = serve_embedded(table, kPolicy, "/index.html");
  auto splash = serve_embedded(table, kPolicy, "/splashscreen.html");
  // Three different values in the set mean that even two requests for the same page get different
  // nonces.
  std::set<std::string> nonces;
  for (const auto* r : {&first, &second, &splash}) {
    std::string nonce = nonce_of(r->policy);
    EXPECT_EQ(nonce.size(), 32u);
    nonces.insert(nonce);
    // The nonce in the document must equal the one in the policy, or a browser would not match
    // them, and no placeholder may remain.
    EXPECT_NE(r->body.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
    EXPECT_EQ(r->body.find(kStyleNoncePlaceholder), std::string::npos);
  }
  EXPECT_EQ(nonces.size(), 3u);
}

TEST(AssetTable, OtherFilesCarryTheirTypeAndNoPagePolicy) {
  const auto& table = fixture_asset_table();
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/_app/immutable/entry/start.f1x2.js", "text/javascript"},
      {"/_app/immutable/assets/0.abc123.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/brand/logo.svg", "image/svg+xml"},
      {"/favicon.png", "image/png"},
      {"/_app/bos.txt", "text/plain"},
  };
  for (const auto& c : cases) {
    auto r = serve_embedded(table, kPolicy, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.policy, "") << c.path;
    // The leading slash is removed because joining an absolute path would discard kFixture.
    EXPECT_EQ(r.body, file_text(kFixture / std::string(c.path).substr(1))) << c.path;
  }
  EXPECT_EQ(content_type_for("/fonts/figtree.woff2"), "font/woff2");
  // The extension is matched regardless of case, and a name without one gets the general binary
  // type.
  EXPECT_EQ(content_type_for("/dev/urun-1.JPG"), "image/jpeg");
  EXPECT_EQ(content_type_for("/LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace morvika::app
