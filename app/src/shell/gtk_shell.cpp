#include "shell/gtk_shell.hpp"

#include <cstdio>

#include "assets/local_asset.hpp"
#include "assets/serve.hpp"
#include "config/paths.hpp"
#include "ipc.hpp"
#include "plugins/desktop_autostart.hpp"
#include "setup.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_thread.hpp"
#include "shell/splash_backdrop.hpp"
#include "shell/navigation_guard.hpp"
#include "shell/test_hook.hpp"
#include "shell/tray_indicator.hpp"
#include "shell_services/updater.hpp"
#include "tray.hpp"

namespace morvika::app::shell {
namespace {

constexpr const gchar* kPageLanguages[] = {"tr-TR", "tr", nullptr};

// The panel colour of the splash page, for a transparent window on a screen that cannot show transparency.
constexpr std::string_view kOpaqueSplashBackground = "#0A0A0A";

std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void respond(WebKitURISchemeRequest* request, const AssetResponse& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!r.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", r.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

Result<GdkRGBA> parse_colour(const std::string& text) {
  GdkRGBA c{};
  if (!gdk_rgba_parse(&c, text.c_str())) return fail("gecersiz renk: {}", text);
  c.alpha = 1.0;
  return c;
}

GdkPixbuf* load_png(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The splash page's logo, or nothing when the bundle lacks it (the backdrop then shows the panel alone).
std::string splash_logo(const AssetTable& assets) {
  const EmbeddedAsset* asset = assets.find(kSplashLogoAsset);
  if (asset == nullptr) return {};
  return decompress_asset(*asset).value_or(std::string());
}

}  // namespace

GtkShell::GtkShell(GeneratedContext context, AppContext& ctx, CommandTable table, std::filesystem::path program,
                   std::string cloud_server)
    : context_(std::move(context)),
      ctx_(ctx),
      table_(std::move(table)),
      program_(std::move(program)),
      invoke_key_(new_invocation_key()) {
  page_object_ = replace_once(std::string(compiled_file("window-bridge.js")), kInvokeKeyPlaceholder, invoke_key_);
  // Only a checked loopback address gets here (runtime_cloud_server): nothing in it can leave the string.
  page_object_ = replace_once(std::move(page_object_), kCloudServerPlaceholder, cloud_server);
}

GtkShell::~GtkShell() {
  if (web_context_) g_object_unref(web_context_);
  if (app_) g_object_unref(app_);
}

int GtkShell::run(int argc, char** argv, SessionBus& bus) {
  ctx_.shell = shared_from_this();
  auto plugins = std::make_shared<PluginServices>();
  plugins->dialogs = std::make_shared<GtkDialogs>([this](std::string_view label) -> GtkWindow* {
    Window* w = find(label);
    return w ? w->window : nullptr;
  });
  plugins->autostart = std::make_shared<DesktopAutostart>(context_.config.product_name, program_,
                                                          context_.config.package_name + ".desktop");
  // A window under test never asks the real update feed; its progress otherwise reaches the pages through
  // this shell's events.
  if (TestHook::active())
    plugins->updater = std::make_shared<NoUpdater>();
  else
    plugins->updater = make_compiled_updater(program_, weak_from_this());
  ctx_.plugins = std::move(plugins);
  // One instance per user session: a second launch activates the running one over D-Bus and ends. A session
  // bus that does not answer in time leaves the program to start alone rather than never.
  auto app = bus.register_application(context_.config.identifier);
  if (!app) {
    std::fprintf(stderr, "Uygulama başlatılamadı: %s\n", app.error().chain().c_str());
    return 1;
  }
  app_ = *app;
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  return status != 0 ? status : exit_code_;
}

void GtkShell::on_activate(GApplication*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->started_) {
    auto visible = [shell] {
      Window* main = shell->find(kMainWindow);
      return main != nullptr && gtk_widget_get_visible(GTK_WIDGET(main->window));
    };
    bool before = visible();
    on_second_launch(shell->ctx_);
    TestHook::note(
        fmt::format("second-launch main {} -> {}", before ? "visible" : "hidden", visible() ? "visible" : "hidden"));
    return;
  }
  shell->started_ = true;
  shell->start();
}

void GtkShell::start() {
  TestHook::install({
      .close_main =
          [this] {
            if (Window* main = find(kMainWindow)) gtk_window_close(main->window);
          },
      .send_event =
          [this] {
            if (ctx_.agent) ctx_.agent->sink().on_job_failed(1, "test hook");
          },
      .navigate_away =
          [this] {
            if (Window* main = find(kMainWindow)) try_leaving_page(main->view);
          },
      .main =
          [this] {
            Window* main = find(kMainWindow);
            return main ? std::pair(main->window, main->view) : std::pair<GtkWindow*, WebKitWebView*>();
          },
      .set_main_fullscreen = [this](bool on) { (void)set_fullscreen(kMainWindow, on); },
      .quit = [this] { exit(0); },
  });
  // The embedded bundle (files, compressed bytes) and, below, each file a page loads ("asset <path> <compressed
  // bytes>"): what the start-up benchmark counts of the first screen.
  if (TestHook::active()) {
    std::size_t compressed = 0;
    for (const EmbeddedAsset& slot : context_.assets->slots) compressed += slot.compressed.size();
    TestHook::note(fmt::format("bundle {} {}", context_.assets->count, compressed));
  }
  auto stop = [this](const Error& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.chain().c_str());
    exit_code_ = 1;
    g_application_quit(G_APPLICATION(app_));
  };
  if (auto s = create_web_context(); !s) return stop(s.error());
  // The main window's page starts loading first: its interface is what the start waits for, while the splash
  // window paints its own backdrop until its page has arrived.
  std::vector<const WindowConfig*> windows;
  for (const auto& w : context_.config.windows) windows.push_back(&w);
  std::ranges::stable_partition(windows, [](const WindowConfig* w) { return w->label == kMainWindow; });
  for (const WindowConfig* w : windows) {
    if (auto s = create_window(*w); !s) return stop(s.error());
  }

  SetupSteps steps = default_setup_steps();
  steps.build_tray = [this](AppContext& c) { return build_tray_indicator(c, context_.config); };
  if (auto s = run_setup(ctx_, shared_from_this(), std::move(steps)); !s) return stop(s.error());
  TestHook::note("setup done");
}

Status GtkShell::create_web_context() {
  // The pages' storage (the unsent carts, the kitchen display's choices) lives with the application's data.
  auto base = config::data_dir() / "webview";
  auto cache = config::app_cache_dir().value_or(base / "cache") / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  // The pages speak Turkish whatever the session's locale: navigator.language, the default locale of the
  // page's Intl and the date and time fields (day.month.year, a 24-hour clock) follow these, not the locale
  // of this process, which stays the user's.
  webkit_web_context_set_preferred_languages(web_context_, kPageLanguages);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  for (auto scheme : {kAppScheme, kAssetScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(), on_asset_scheme, this,
                                         nullptr);
  return {};
}

Status GtkShell::create_window(const WindowConfig& c) {
  auto* binding = bindings_.emplace_back(std::make_unique<Binding>(Binding{this, c.label})).get();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The page object goes only into the application's own pages, before any of their scripts.
  const std::string allow = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(page_object_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Calls arrive as plain messages; their answers go back as scripts of their own (answer_page), never as
  // a reply value: see there.
  const std::string handler(kMessageHandler);
  g_signal_connect(content, ("script-message-received::" + handler).c_str(), G_CALLBACK(on_message), binding);
  if (!webkit_user_content_manager_register_script_message_handler(content, handler.c_str()))
    return fail("pencere kopru islevi kaydedilemedi: {}", c.label);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, nullptr));
  g_object_unref(content);
  install_navigation_guard(view, [this](const std::string& uri) {
    if (auto s = open_with_default_handler(uri); !s)
      std::fprintf(stderr, "baglanti acilamadi: %s\n", s.error().chain().c_str());
  });
  // A till has no use for a browser's menu (back, forward, stop, reload): a right click, a long press or the
  // menu key opens nothing, in a field as anywhere else (typing, and the keyboard's cut, copy and paste, stay).
  TestHook::watch_context_menu(view, c.label);
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                  -> gboolean { return TRUE; }),
                   nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The pages draw on the processor. Their screens are flat (no video, no 3D, no canvas): compositing them through
  // OpenGL buys nothing visible, yet it keeps a GL context and its layer buffers in the web process for as long
  // as the window lives (about 90 MB on a machine that renders OpenGL in software) and sets up OpenGL before the
  // first frame.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (TestHook::active()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  GtkWidget* widget = gtk_application_window_new(app_);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, c.title.value_or("").c_str());
  gtk_window_set_default_size(window, static_cast<gint>(c.width), static_cast<gint>(c.height));
  if (c.min_width || c.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(c.min_width.value_or(0));
    hints.min_height = static_cast<gint>(c.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (c.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, c.resizable);
  gtk_window_set_decorated(window, c.decorations);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  if (GdkPixbuf* icon = load_png(compiled_file("icons/icon.png"))) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  GdkScreen* screen = gtk_widget_get_screen(widget);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  const bool see_through = c.transparent && rgba != nullptr && gdk_screen_is_composited(screen);
  if (c.label == kSplashWindow) paint_splash_backdrop(widget, splash_logo(*context_.assets), see_through);
  if (see_through) {
    gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (see_through || c.label == kSplashWindow) {
    // The page's transparent parts show what the window paints below it: the desktop through a compositor,
    // and the splash's own backdrop, also while the page has not painted anything yet.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (c.transparent) {
    // Without a compositor nothing blends the transparent pixels with what lies below: they come out black
    // and hide the page. The window is painted opaque in the splash panel's own colour instead.
    GdkRGBA colour = TRY(parse_colour(std::string(kOpaqueSplashBackground)));
    webkit_web_view_set_background_color(view, &colour);
  } else if (c.background_color) {
    GdkRGBA colour = TRY(parse_colour(*c.background_color));
    webkit_web_view_set_background_color(view, &colour);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (c.label == kSplashWindow) {
    // The page paints its panel before its logo has loaded: the backdrop stays in view until the page has
    // loaded whole, the logo included (and for good when it never does).
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       gtk_widget_show(GTK_WIDGET(v));
                       TestHook::note("page splashscreen loaded");
                     }),
                     nullptr);
  } else {
    gtk_widget_show(GTK_WIDGET(view));
  }

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), binding);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), binding);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), binding);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), binding);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), binding);
  TestHook::watch_window(widget, c.label);
  if (c.label == kSplashWindow) TestHook::capture_first_frame(widget, c.label);

  windows_[c.label] = Window{c.label, window, view, c.fullscreen, false, c.always_on_top};
  if (c.fullscreen) gtk_window_fullscreen(window);
  // The interface's own page sits at the root of the origin, where its router expects to start.
  std::string_view page = c.url == "index.html" ? std::string_view() : std::string_view(c.url);
  webkit_web_view_load_uri(view, fmt::format("{}/{}", kAppOrigin, page).c_str());
  if (c.visible) gtk_widget_show(widget);
  return {};
}

void GtkShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const std::string_view path =
      webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (TestHook::active()) {
    if (const EmbeddedAsset* asset = resolve_embedded(*shell->context_.assets, path))
      TestHook::note(fmt::format("asset {} {}", asset->path, asset->compressed.size()));
  }
  respond(request, serve_embedded(*shell->context_.assets, shell->context_.config.policy, path));
}

void GtkShell::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  std::string_view path =
      webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  if (path.starts_with('/')) path.remove_prefix(1);
  const AppConfig& config = shell->context_.config;
  std::optional<std::filesystem::path> scope;
  auto cache = config::app_cache_dir();
  if (config.asset_protocol && cache && !config.asset_scope.empty())
    scope = asset_scope_dir(config.asset_scope[0], *cache);
  if (!scope) return respond(request, {403, "text/plain", "asset kapali", {}});
  respond(request, serve_local_asset(*scope, path));
}

void GtkShell::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  binding->shell->handle_message(*binding, webkit_javascript_result_get_js_value(result));
}

void GtkShell::handle_message(const Binding& binding, JSCValue* value) {
  // The message is read here and now, while WebKit hands it over; nothing of it is kept.
  gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto message = raw ? parse_page_message(raw) : std::nullopt;
  g_free(raw);
  if (!message || !invocation_key_matches(invoke_key_, message->key)) {
    std::fprintf(stderr, "IPC cagrisi birakildi: cagri anahtari gecersiz (%s)\n", message ? message->cmd.c_str() : "?");
    return;
  }
  Window* window = find(binding.label);
  const gchar* uri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  bool local = uri != nullptr && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");

  Caller caller{binding.label, window ? window->document : 0, std::move(message->page), message->id};
  std::string cmd = message->cmd;
  TestHook::note(fmt::format("call {}", cmd));
  AnswerSlot slot([this, caller = std::move(caller), cmd](CommandAnswer answer) mutable {
    std::string text = answer_envelope(answer);
    // Written out a second time only for a test that reads it: a large answer costs every call otherwise.
    if (TestHook::active()) {
      TestHook::note(fmt::format("ipc {} {}", cmd, answer ? "ok " + to_text(*answer) : "err " + answer.error()));
    }
    post_to_main([this, caller = std::move(caller), cmd, text = std::move(text)] {
      auto deliver = [this, caller, text] { answer_page(caller, text); };
      if (!TestHook::keep_back(cmd, deliver)) deliver();
    });
  });
  if (message->refusal) {
    slot.complete(std::unexpected(*message->refusal));
    return;
  }
  route_call(table_, context_.acl, ctx_, {binding.label, local}, std::move(message->cmd), std::move(message->args),
             std::move(slot));
}

void GtkShell::answer_page(const Caller& caller, const std::string& text) {
  // The answer travels as a script that hands its text to the calling page's page object, as events do,
  // not as a value returned through the message's reply: WebKit writes a reply value out in the JavaScript
  // context it keeps for itself, which it replaces after a quiet while, whatever context the value was made
  // in. A value made in any other context (one of this shell's, or the call's own after WebKit has replaced
  // it) is then read under the wrong engine, whose string table keeps strings the other engine frees: the
  // heap is corrupted and the program dies, soon in a burst of answers. Here the shell makes no JavaScript
  // value at all; the page parses the text.
  Window* window = find(caller.label);
  const gchar* uri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  const bool ours = uri != nullptr && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
  if (window == nullptr || window->document != caller.document || !ours) {
    // The page that asked has been replaced: the answer would reach the page shown now. It is dropped, as
    // its page object would drop it (it answers only its own page's calls).
    TestHook::note(fmt::format("ipc answer dropped: its page is gone ({})", caller.label));
    return;
  }
  const std::string script = answer_script(caller.page, caller.id, text);
  webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  // From the commit on, the view shows the new document; the one before it is gone.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (Window* w = binding->shell->find(binding->label)) ++w->document;
}

gboolean GtkShell::on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  TestHook::note(fmt::format("web process of {} gone ({})", binding->label,
                             reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                             : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                                 : "ended"));
  if (Window* w = binding->shell->find(binding->label)) ++w->document;
  return FALSE;
}

gboolean GtkShell::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  // Closing the main window only hides it: the tray and a second launch bring it back.
  if (binding->label != kMainWindow) return FALSE;
  gtk_widget_hide(widget);
  return TRUE;
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  if (Window* w = binding->shell->find(binding->label)) {
    w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  return FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  auto& windows = binding->shell->windows_;
  if (auto it = windows.find(binding->label); it != windows.end()) windows.erase(it);
}

GtkShell::Window* GtkShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

Result<GtkShell::Window*> GtkShell::require(std::string_view label) {
  Window* w = find(label);
  if (w == nullptr) return fail(window_not_found_text(label));
  return w;
}

bool GtkShell::window_exists(std::string_view label) {
  return run_on_main([&] { return find(label) != nullptr; });
}

Status GtkShell::show(std::string_view label) {
  return run_on_main([&]() -> Status {
    Window* w = TRY(require(label));
    gtk_widget_show(GTK_WIDGET(w->window));
    return {};
  });
}

Status GtkShell::hide(std::string_view label) {
  return run_on_main([&]() -> Status {
    Window* w = TRY(require(label));
    gtk_widget_hide(GTK_WIDGET(w->window));
    return {};
  });
}

Status GtkShell::close(std::string_view label) {
  return run_on_main([&]() -> Status {
    Window* w = TRY(require(label));
    TestHook::capture_window(GTK_WIDGET(w->window), label);
    gtk_window_close(w->window);
    return {};
  });
}

Status GtkShell::focus(std::string_view label) {
  return run_on_main([&]() -> Status {
    Window* w = TRY(require(label));
    gtk_window_present(w->window);
    TestHook::note(fmt::format("window {} focused", label));
    return {};
  });
}

Result<bool> GtkShell::is_visible(std::string_view label) {
  return run_on_main([&]() -> Result<bool> {
    Window* w = TRY(require(label));
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)));
  });
}

Result<bool> GtkShell::is_fullscreen(std::string_view label) {
  return run_on_main([&]() -> Result<bool> {
    Window* w = TRY(require(label));
    return w->fullscreen;
  });
}

Status GtkShell::set_fullscreen(std::string_view label, bool on) {
  return run_on_main([&]() -> Status {
    Window* w = TRY(require(label));
    if (on) {
      gtk_window_fullscreen(w->window);
    } else {
      gtk_window_unfullscreen(w->window);
    }
    // A window that is not mapped reports no state change; it takes the mode when it is shown.
    w->fullscreen = on;
    return {};
  });
}

Status GtkShell::minimize(std::string_view label) {
  return run_on_main([&]() -> Status {
    Window* w = TRY(require(label));
    gtk_window_iconify(w->window);
    return {};
  });
}

Status GtkShell::unminimize(std::string_view label) {
  return run_on_main([&]() -> Status {
    Window* w = TRY(require(label));
    gtk_window_deiconify(w->window);
    return {};
  });
}

Result<bool> GtkShell::query(std::string_view label, WindowQuery what) {
  return run_on_main([&]() -> Result<bool> {
    Window* w = TRY(require(label));
    GtkWindow* win = w->window;
    switch (what) {
      case WindowQuery::always_on_top: return w->always_on_top;
      case WindowQuery::closable: return static_cast<bool>(gtk_window_get_deletable(win));
      case WindowQuery::decorated: return static_cast<bool>(gtk_window_get_decorated(win));
      case WindowQuery::enabled: return static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(win)));
      case WindowQuery::focused: return static_cast<bool>(gtk_window_is_active(win));
      case WindowQuery::maximizable:
      case WindowQuery::resizable: return static_cast<bool>(gtk_window_get_resizable(win));
      case WindowQuery::maximized: return static_cast<bool>(gtk_window_is_maximized(win));
      case WindowQuery::minimizable: return true;
      case WindowQuery::minimized: return w->minimized;
    }
    return false;
  });
}

void GtkShell::exit(int code) {
  post_to_main([this, code] {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(app_));
  });
}

void GtkShell::restart() {
  post_to_main([this] {
    restart_requested_ = true;
    exit_code_ = 0;
    g_application_quit(G_APPLICATION(app_));
  });
}

Status GtkShell::open_with_default_handler(std::string_view target) {
  std::string text(target);
  return run_on_main([&]() -> Status {
    GError* error = nullptr;
    gchar* uri = text.find(':') != std::string::npos && !text.starts_with('/')
                     ? g_strdup(text.c_str())
                     : g_filename_to_uri(text.c_str(), nullptr, &error);
    if (uri == nullptr || !g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      std::string why = error ? error->message : "acilamadi";
      if (error) g_error_free(error);
      g_free(uri);
      return fail(why);
    }
    g_free(uri);
    return {};
  });
}

Status GtkShell::emit(std::string_view event, std::string_view payload_json) {
  std::string script = fmt::format("window.__MORVIKA__&&window.__MORVIKA__.__emit({},{});",
                                   to_text(Json(std::string(event))), payload_json);
  post_to_main([this, script = std::move(script), name = std::string(event)] {
    // Every window, hidden ones included; a window that is gone has left the map.
    for (auto& [label, w] : windows_) {
      GAsyncReadyCallback done = nullptr;
      gpointer note = nullptr;
      if (TestHook::active()) {
        done = +[](GObject* view, GAsyncResult* result, gpointer p) {
          auto* what = static_cast<std::string*>(p);
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
          TestHook::note(
              fmt::format("event {} {}", *what, error ? std::string("failed: ") + error->message : "delivered"));
          if (v) g_object_unref(v);
          if (error) g_error_free(error);
          delete what;
        };
        note = new std::string(fmt::format("{} to {}", name, label));
      }
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, done, note);
    }
  });
  return {};
}

}  // namespace morvika::app::shell
