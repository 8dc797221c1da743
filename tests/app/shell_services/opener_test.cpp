/*
 * Sends the opener commands through the same routing and access list as a page's call and checks
 * which paths and addresses reach the shell. The shell is a double that records each request, so a
 * refusal is proved twice: by the error text and by an empty call list. Paths are judged after
 * links and `..` are resolved, addresses by their scheme and characters, and the calling window
 * before either.
 */
#include "shell_services/opener.hpp"

#include <gtest/gtest.h>

#include "app_config/app_config.hpp"
#include "config/paths.hpp"
#include "dispatch/registry.hpp"
#include "fakes/fake_shell.hpp"
#include "ipc.hpp"
#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

class Opener : public ::testing::Test {
 protected:
  // The context and the test share one double, so what the command opens can be read from `shell`.
  Opener() { ctx.shell = shell; }

  // Routes one call as the main window, waits for its answer and flattens it to text: `ok ` and
  // the JSON, or `err ` and the message.
  std::string call(std::string cmd, Json args) {
    auto [slot, future] = answer_future();
    route_call(table, acl, ctx, {kMainWindow, true}, std::move(cmd), std::move(args), std::move(slot));
    auto a = future.get();
    return a ? "ok " + to_text(*a) : "err " + a.error();
  }
  std::string open_path(const fs::path& p) { return call("plugin:opener|open_path", Json{{"path", p.string()}}); }
  std::string open_url(std::string url) { return call("plugin:opener|open_url", Json{{"url", std::move(url)}}); }

  testing::TempHome home;
  std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
  AppContext ctx;
  CommandTable table = build_command_table();
  Acl acl = compiled_acl().value();
};

TEST_F(Opener, PathsAreMadeCanonicalBeforeTheScopeDecides) {
  fs::path config = home.home() / ".config";
  fs::path inside = config / "morvika" / "paylasim" / "gun-sonu.png";
  // A legal file name full of shell syntax. It must arrive as one unchanged string, never as
  // something a shell would interpret.
  fs::path odd = config / "morvika" / "fis; rm -rf ~ $(reboot) `id`.txt";
  fs::path outside = home.home() / "belgeler" / "rapor.pdf";
  for (const auto& f : {inside, odd, outside}) testing::write_text(f, "x");
  // Both links sit inside the permitted folder but lead out of it, one as a file and one as a
  // directory in the middle of a path.
  fs::create_symlink(outside, config / "morvika" / "kisayol.pdf");
  fs::create_symlink(home.home() / "belgeler", config / "morvika" / "belgeler");

  EXPECT_EQ(open_path(inside), "ok null");
  EXPECT_EQ(open_path(config / "morvika" / "paylasim" / ".." / "paylasim" / "gun-sonu.png"), "ok null");
  EXPECT_EQ(open_path(odd), "ok null");
  // The first file appears twice because the spelling with `..` was resolved to the same path
  // before it was opened.
  EXPECT_EQ(shell->calls(),
            (std::vector<std::string>{"open " + inside.string(), "open " + inside.string(), "open " + odd.string()}));
  shell->clear_calls();

  std::string refused = "err bu yol açılamaz: izin verilen klasörün dışında ({})";
  for (const fs::path& p : {config / ".." / "belgeler" / "rapor.pdf", config / "morvika" / "kisayol.pdf",
                            config / "morvika" / "belgeler" / "rapor.pdf", outside}) {
    // The message repeats the path as the caller wrote it, not the target it resolved to.
    EXPECT_EQ(open_path(p), fmt::format(fmt::runtime(refused), p.string())) << p;
  }
  EXPECT_EQ(open_path("morvika/gun-sonu.png"), "err yol tam (mutlak) olmalı: morvika/gun-sonu.png");
  EXPECT_EQ(open_path(config / "morvika" / "yok.png"),
            "err yol açılamadı: " + (config / "morvika" / "yok.png").string() +
                ": böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
  EXPECT_EQ(call("plugin:opener|open_path", Json::object()),
            "err `plugin:opener|open_path` komutunun `path` değeri geçersiz: zorunlu değer verilmedi");
  EXPECT_TRUE(shell->calls().empty());
}

TEST_F(Opener, OnlyMailTelephoneAndWebAddresses) {
  for (std::string url : {"https://wa.me/?text=G%C3%BCn%20sonu", "http://lokanta.example/menu",
                          "mailto:muhasebe@lokanta.tr", "tel:+902120000000"}) {
    EXPECT_EQ(open_url(url), "ok null") << url;
    EXPECT_EQ(shell->calls().back(), "open " + url);
  }
  shell->clear_calls();
  // Schemes are matched in lower case, so `HTTPS:` is refused too, and a space or a line break
  // spoils an otherwise permitted address.
  for (std::string url : {"javascript:alert(1)", "file:///etc/passwd", "HTTPS://lokanta.example", "ftp://x.example",
                          "https://lokanta.example/a b", "https://lokanta.example/\n", "/etc/passwd"}) {
    std::string got = open_url(url);
    EXPECT_TRUE(got.starts_with("err bu adres açılamaz: yalnız http, https, mailto ve tel adresleri açılabilir"))
        << url << ": " << got;
  }
  EXPECT_TRUE(shell->calls().empty());
}

TEST_F(Opener, TheSplashWindowAndRemotePagesAreRefusedFirst) {
  auto [slot, future] = answer_future();
  route_call(table, acl, ctx, {kSplashWindow, true}, "plugin:opener|open_url", Json{{"url", "https://x.example"}},
             std::move(slot));
  // The access list answers before the opener runs: this address would be accepted from the main
  // window.
  EXPECT_EQ(future.get().error(), "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_TRUE(shell->calls().empty());
}

}  // namespace
}  // namespace morvika::app
