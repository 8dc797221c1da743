/*
 * Compares the configuration built into the program with literal values, then exercises the
 * functions that read it: updater_active, parse_app_config, asset_scope_dir and generated_context.
 * The first test pins order as well as content, because it reaches windows and policy directives
 * by index. The refusal test takes the embedded morvika.json and breaks one piece of it per case,
 * so it depends on the exact spelling and spacing of that text. The last test builds the whole
 * context, joining configuration, command list and embedded pages.
 */
#include "app_config/app_config.hpp"

#include <gtest/gtest.h>

#include "config/paths.hpp"

namespace morvika::app {
namespace {

TEST(AppConfig, TheCompiledInConfiguration) {
  const AppConfig& c = compiled_app_config();
  EXPECT_EQ(c.product_name, "Zelvano Morvika");
  EXPECT_EQ(c.version, "0.9.2");
  EXPECT_EQ(c.identifier, "com.zelvano.morvika");
  EXPECT_EQ(c.identifier, config::kAppIdentifier);
  EXPECT_EQ(c.package_name, "zelvano-morvika");

  // An assertion, not an expectation: the lines below index windows[0] and windows[1], which must
  // exist.
  ASSERT_EQ(c.windows.size(), 2u);
  const WindowConfig& splash = c.windows[0];
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.url, "splashscreen.html");
  // The title is optional, and nullopt is a different value from an empty title.
  EXPECT_EQ(splash.title, std::nullopt);
  EXPECT_EQ(splash.width, 640);
  EXPECT_EQ(splash.height, 400);
  EXPECT_EQ(splash.min_width, std::nullopt);
  EXPECT_TRUE(splash.center && splash.visible && splash.transparent && splash.always_on_top && splash.skip_taskbar);
  EXPECT_FALSE(splash.resizable || splash.fullscreen || splash.decorations);
  EXPECT_EQ(splash.background_color, std::nullopt);

  const WindowConfig& main = c.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Zelvano Morvika");
  EXPECT_EQ(main.width, 1100);
  EXPECT_EQ(main.height, 720);
  EXPECT_EQ(main.min_width, 860);
  EXPECT_EQ(main.min_height, 560);
  EXPECT_TRUE(main.resizable && main.fullscreen && main.decorations);
  EXPECT_FALSE(main.center || main.visible || main.transparent || main.always_on_top || main.skip_taskbar);
  EXPECT_EQ(main.background_color, "#f7f7f8");
  // window() returns the address of the element inside c.windows, not of a copy. The label is
  // matched with its case, and a miss gives nullptr.
  EXPECT_EQ(c.window("main"), &c.windows[1]);
  EXPECT_EQ(c.window("Main"), nullptr);

  std::vector<std::string> directives;
  // Names are collected in document order, so the comparison fixes the order too. The indexes
  // policy[1] and policy[2] below rely on it.
  for (const auto& d : c.policy) directives.push_back(d.name);
  EXPECT_EQ(directives, (std::vector<std::string>{"default-src", "connect-src", "img-src", "style-src", "font-src"}));
  EXPECT_EQ(c.policy[1].sources, (std::vector<std::string>{"'self'", "ipc:", "http://ipc.localhost"}));
  EXPECT_EQ(c.policy[2].sources,
            (std::vector<std::string>{"'self'", "asset:", "http://asset.localhost", "data:", "blob:"}));
  EXPECT_TRUE(c.asset_protocol);
  EXPECT_EQ(c.asset_scope, std::vector<std::string>{"$APPCACHE/urun-gorsel/**"});
  EXPECT_TRUE(c.capability_files.empty());

  EXPECT_EQ(c.tray.id, "main");
  EXPECT_EQ(c.tray.icon_path, "icons/tray.png");
  EXPECT_EQ(c.tray.tooltip, "Zelvano Morvika");
  EXPECT_FALSE(c.tray.menu_on_left_click);
  EXPECT_TRUE(c.tray.show_menu_on_left_click);

  const Json& updater = c.plugins.at("updater");
  EXPECT_EQ(c.plugins.size(), 1u);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  // Only the scheme and the end of the address are pinned. The double-brace placeholders must
  // still be unexpanded at this point.
  std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/morvika/updates/{{target}}/{{arch}}/{{current_version}}")) << endpoint;
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_TRUE(updater_active(c));

  // The embedded icons are 32 x 32 PNG images.
  for (auto name : {"icons/icon.png", "icons/tray.png"}) {
    std::string_view png = compiled_file(name);
    // With more than 24 bytes the two substr calls below get their full length. A PNG has an
    // 8-byte signature, then a 4-byte chunk length and a 4-byte chunk type, so width starts at
    // byte 16 and height at byte 20.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The length 8 is given explicitly because the literal begins with a zero byte and would
    // otherwise be read as empty. Each big-endian group 00 00 00 20 is 32.
    EXPECT_EQ(png.substr(16, 8), std::string_view("\0\0\0\x20\0\0\0\x20", 8)) << name;
  }
}

// Only the boolean false switches the updater off. The string "false", the number 0, a missing
// flag and a missing updater section all leave it active.
TEST(AppConfig, UpdaterActiveReadsOnlyABooleanFlag) {
  struct Case {
    const char* plugins;
    bool active;
  } cases[] = {
      {R"({"updater":{"active":true}})", true},
      {R"({"updater":{"active":false}})", false},
      {R"({"updater":{"active":"false"}})", true},
      {R"({"updater":{"active":0}})", true},
      {R"({"updater":{}})", true},
      {R"({})", true},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.plugins = parse_json(c.plugins).value();
    EXPECT_EQ(updater_active(config), c.active) << c.plugins;
  }
}

TEST(AppConfig, ADocumentThatDoesNotFitIsRefused) {
  std::string good(compiled_file("morvika.json"));
  // The unedited text must parse first, or a refusal below could have another cause than the edit.
  ASSERT_TRUE(parse_app_config(good).has_value());
  struct Case {
    std::string from, to;
    const char* error;
  } cases[] = {
      {R"("label": "main")", R"("label": "splashscreen")", "window label `splashscreen` given twice"},
      {R"("productName")", R"("productNam")", "missing field `productName`"},
      {R"("width": 640)", R"("width": "640")", "invalid type"},
      {R"("font-src": ["'self'", "data:"])", R"("font-src": "'self'")", "directive `font-src` must be a list"},
  };
  for (const auto& c : cases) {
    std::string text = good;
    auto at = text.find(c.from);
    // Without this check an edit whose text is not found could not be applied. Only the first
    // occurrence is replaced, for example turning the number 640 into the string "640".
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    auto parsed = parse_app_config(text);
    ASSERT_FALSE(parsed.has_value()) << c.to;
    // The expected text is searched for within the whole error chain, so context around it does
    // not matter.
    EXPECT_NE(parsed.error().chain().find(c.error), std::string::npos) << parsed.error().chain();
  }
}

TEST(AppConfig, AssetScopeNamesADirectoryOfTheCache) {
  std::filesystem::path cache = "/home/k/.cache/com.zelvano.morvika";
  EXPECT_EQ(asset_scope_dir("$APPCACHE/urun-gorsel/**", cache), cache / "urun-gorsel");
  for (auto bad : {"$APPCACHE/**", "$APPCACHE/../x/**", "$HOME/urun-gorsel/**", "$APPCACHE/urun-gorsel/*"}) {
    EXPECT_EQ(asset_scope_dir(bad, cache), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace morvika::app

#include "app_config/context.hpp"

namespace morvika::app {
namespace {

TEST(GeneratedContext, BuildsFromWhatIsCompiledIn) {
  auto ctx = generated_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error().chain();
  EXPECT_EQ(ctx->config.identifier, "com.zelvano.morvika");
  // The capabilities test expects the same count, so a change to the granted commands touches
  // both.
  EXPECT_EQ(ctx->acl.commands().size(), 109u);
  ASSERT_NE(ctx->assets, nullptr);
  EXPECT_NE(ctx->assets->find("/index.html"), nullptr);
  EXPECT_NE(ctx->assets->find("/splashscreen.html"), nullptr);
}

}  // namespace
}  // namespace morvika::app
