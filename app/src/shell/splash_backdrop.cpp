#include "shell/splash_backdrop.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace morvika::app::shell {
namespace {

// The splash page's panel and logo box (static/splashscreen.html): a 1 px border in white at 8 % around a
// #0A0A0A panel with 22 px corners filling the window, the logo 82 % of the panel's inner width (at most
// 520 px) in a 16 : 9 box at its centre.
constexpr double kPanelGrey = 10.0 / 255.0;
constexpr double kBorderAlpha = 0.08;
constexpr double kCornerRadius = 22.0;
constexpr double kLogoShare = 0.82;
constexpr double kLogoMaxWidth = 520.0;

struct Backdrop {
  std::string svg;
  bool see_through = false;
  int logo_width = 0;  // the size `logo` was rendered at
  GdkPixbuf* logo = nullptr;

  ~Backdrop() {
    if (logo) g_object_unref(logo);
  }

  // The logo at the given size, rendered once per size; null when the image loaders cannot read SVG.
  GdkPixbuf* logo_at(int width, int height) {
    if (width == logo_width) return logo;
    if (logo) g_object_unref(logo);
    logo = nullptr;
    logo_width = width;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    if (loader == nullptr) return nullptr;
    gdk_pixbuf_loader_set_size(loader, width, height);
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      logo = gdk_pixbuf_loader_get_pixbuf(loader);
      if (logo) g_object_ref(logo);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return logo;
  }
};

void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* backdrop = static_cast<Backdrop*>(data);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);

  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (backdrop->see_through) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  } else {
    cairo_set_source_rgb(cr, kPanelGrey, kPanelGrey, kPanelGrey);
  }
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  rounded_rectangle(cr, 0.5, 0.5, width - 1, height - 1, kCornerRadius);
  cairo_set_source_rgb(cr, kPanelGrey, kPanelGrey, kPanelGrey);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, kBorderAlpha);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);

  // Rendered at the screen's own pixel density, so that it is as sharp as the page that replaces it.
  const int scale = gtk_widget_get_scale_factor(widget);
  const double logo_width = std::floor(std::min(kLogoShare * (width - 2), kLogoMaxWidth));
  const double logo_height = std::round(logo_width * 9.0 / 16.0);
  if (logo_width > 0) {
    if (GdkPixbuf* logo =
            backdrop->logo_at(static_cast<int>(logo_width) * scale, static_cast<int>(logo_height) * scale)) {
      cairo_translate(cr, std::floor((width - logo_width) / 2), std::floor((height - logo_height) / 2));
      cairo_scale(cr, 1.0 / scale, 1.0 / scale);
      gdk_cairo_set_source_pixbuf(cr, logo, 0, 0);
      cairo_paint(cr);
    }
  }
  cairo_restore(cr);
  return FALSE;  // the web view draws over it once its page has painted
}

}  // namespace

void paint_splash_backdrop(GtkWidget* window, std::string_view logo_svg, bool see_through) {
  auto* backdrop = new Backdrop{std::string(logo_svg), see_through};
  // The toolkit's own background would cover the backdrop.
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect_data(
      window, "draw", G_CALLBACK(on_draw), backdrop,
      [](gpointer data, GClosure*) { delete static_cast<Backdrop*>(data); }, GConnectFlags(0));
}

}  // namespace morvika::app::shell
