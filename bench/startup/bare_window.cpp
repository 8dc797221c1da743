// The reference of the start-up benchmark: the least a WebKitGTK program does to show a page. One window
// holding one web view that loads a trivial page, shown at once; nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>Referans</title></head>"
    "<body style=\"margin:0;background:#f7f7f8;font:24px sans-serif\"><h1>Merhaba</h1><p>Boş bir sayfa.</p></body>"
    "</html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "bare-webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
