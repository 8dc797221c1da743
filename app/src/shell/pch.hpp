// Precompiled header of the window shell: GTK and WebKitGTK are large and every shell source includes them.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>
