/*
 * Gathers configuration, permissions and embedded pages for the shell, and fails early if either
 * required window lacks a definition or a page.
 */
#include "app_config/context.hpp"

#include "assets/ui_assets.hpp"

namespace morvika::app {

Result<GeneratedContext> generated_context() {
  GeneratedContext ctx;
  ctx.config = TRY(parse_app_config(compiled_file("morvika.json")));
  ctx.acl = TRY(compiled_acl().context("yetki listesi cozulemedi"));
  ctx.assets = &ui_asset_table();
  for (auto label : {kSplashWindow, kMainWindow}) {
    const WindowConfig* w = ctx.config.window(label);
    if (w == nullptr) return fail("pencere tanimi yok: {}", label);
    // Window urls have no leading slash while table keys do: "index.html" is looked up as
    // "/index.html".
    if (ctx.assets->find("/" + w->url) == nullptr) return fail("pencere sayfasi gomulu degil: {}", w->url);
  }
  return ctx;
}

}  // namespace morvika::app
