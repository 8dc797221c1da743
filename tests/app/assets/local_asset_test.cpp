/*
 * Serves files from one directory on disk by an encoded absolute path and checks that nothing
 * outside that directory can be read. The fixture builds a temporary tree with the permitted
 * directory, files and a similarly named directory beside it, and symbolic links leading both
 * ways. Each test encodes a path as the page would and looks at the status and body.
 */
#include "assets/local_asset.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

// What the page sends: the absolute path encoded as one URL component (every "/" as %2F).
std::string encode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned, since isalnum() must not be given a negative value. Multi-byte
  // characters are therefore escaped byte by byte.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: a space, 0x20,
      // becomes %20.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class LocalAsset : public ::testing::Test {
 protected:
  LocalAsset() {
    fs::create_directories(scope / "alt");
    // This name begins with the scope's own name, so comparing plain text prefixes would wrongly
    // accept it.
    fs::create_directories(tmp / "cache" / "urun-gorsel2");
    testing::write_text(scope / "kofte.jpg", "JPEG kofte");
    testing::write_text(scope / "alt" / "ayran kucuk.png", "PNG ayran");
    testing::write_text(tmp / "cache" / "gizli.txt", "gizli");
    testing::write_text(tmp / "cache" / "urun-gorsel2" / "x.jpg", "yan dizin");
    // The first link lies inside the scope but points outside; the second has its target inside.
    fs::create_symlink(tmp / "cache" / "gizli.txt", scope / "kacis.jpg");
    fs::create_symlink(scope / "kofte.jpg", scope / "ic-baglanti.jpg");
  }

  testing::TempDir tmp;
  // Declared after tmp because its initial value is built from it, and members are initialised in
  // declaration order.
  fs::path scope = tmp / "cache" / "urun-gorsel";
};

TEST_F(LocalAsset, ServesRegularFilesInsideTheScope) {
  auto r = serve_local_asset(scope, encode((scope / "kofte.jpg").string()));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "JPEG kofte");
  EXPECT_EQ(r.content_type, "image/jpeg");
  EXPECT_EQ(r.policy, "");

  auto nested = serve_local_asset(scope, encode((scope / "alt" / "ayran kucuk.png").string()));
  EXPECT_EQ(nested.status, 200);
  EXPECT_EQ(nested.body, "PNG ayran");
  // A link that stays inside the scope is served as its target.
  EXPECT_EQ(serve_local_asset(scope, encode((scope / "ic-baglanti.jpg").string())).body, "JPEG kofte");
}

TEST_F(LocalAsset, RefusesEverythingThatLeavesTheScope) {
  const std::string s = scope.string();
  // A directory, the scope itself, a zero byte and a malformed escape all give 403. Only a
  // well-formed path inside the scope with no file there gives 404.
  struct Case {
    std::string encoded;
    int status;
  } cases[] = {
      {encode(s + "/../gizli.txt"), 403},
      {encode(s) + "/../gizli.txt", 403},
      {encode(s) + "%2F%2e%2e%2Fgizli.txt", 403},
      {encode(s) + "%2F%2E%2E%2Fgizli.txt", 403},
      {encode(s) + "%2F%252e%252e%2Fgizli.txt", 403},
      {encode(s + "/./kofte.jpg"), 403},
      {encode(s + "/kacis.jpg"), 403},
      {encode(s + "/alt"), 403},
      {encode(s), 403},
      {encode((tmp / "cache" / "gizli.txt").string()), 403},
      {encode((tmp / "cache" / "urun-gorsel2" / "x.jpg").string()), 403},
      {encode("urun-gorsel/kofte.jpg"), 403},
      {encode(s + "/kofte.jpg") + "%00", 403},
      {encode(s) + "%2Fkofte.jp%g", 403},
      {encode(s + "/yok.jpg"), 404},
  };
  for (const auto& c : cases) {
    auto r = serve_local_asset(scope, c.encoded);
    EXPECT_EQ(r.status, c.status) << c.encoded << ": " << r.body;
    // The word is both the outside file's content and part of its name, so an error body that
    // repeated the requested path would fail too.
    EXPECT_EQ(r.body.find("gizli"), std::string::npos) << c.encoded;
  }
}

}  // namespace
}  // namespace morvika::app
