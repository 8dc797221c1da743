/*
 * Shows GTK file choosers and message boxes for callers on other threads and hands each answer
 * back as a return value. A call first refuses to run on the main thread, then allocates a
 * promise, posts the building of the dialog to the main thread and blocks on the matching future.
 * The response handler fulfils the promise, frees it and destroys the dialog. Opening and saving
 * share one path that differs by a flag; message boxes follow the same pattern with a yes-or-no
 * answer.
 */
#include "shell/gtk_dialogs.hpp"

#include <future>

#include "shell/main_thread.hpp"

namespace morvika::app::shell {
namespace {

// A wait on the main thread for a dialog that the main thread itself must run would never end.
Status ensure_off_main_thread() {
  if (g_main_context_is_owner(g_main_context_default())) return fail("iletisim kutusu ana is parcaciginda beklenemez");
  return {};
}

// Only the bytes a to z change, so the result does not depend on the locale and multi-byte UTF-8
// letters pass through intact.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // File names on this platform are case-sensitive; a type list is not.
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      // "png" yields "*.png" and "*.PNG"; "PNG" is already upper case and yields one pattern.
      if (upper_ascii(ext) != ext) gtk_file_filter_add_pattern(filter, ("*." + upper_ascii(ext)).c_str());
    }
    // The new filter starts with a floating reference, which the chooser takes over here, so
    // nothing unrefs it.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// An existing directory is simply opened. Otherwise an open dialog selects the file, while a save
// dialog splits the path, since the file may not exist yet: "/home/a/list.csv" opens "/home/a" and
// suggests "list.csv".
void start_at(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (!save) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
    return;
  }
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  // When the folder does not exist the chooser keeps its own, but the name is still suggested.
  if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
  gtk_file_chooser_set_current_name(chooser, name);
  g_free(dir);
  g_free(name);
}

// Carries the promise through GTK's untyped user data. The response handler owns it and must
// delete it.
template <class T>
struct Pending {
  std::promise<T> answer;
};

}  // namespace

Result<std::optional<std::string>> GtkDialogs::choose(std::string_view parent, const FileDialogRequest& request,
                                                      bool save) {
  TRY(ensure_off_main_thread());
  auto* pending = new Pending<std::optional<std::string>>();
  // The future has to be taken before posting: once the lambda is queued, the handler may delete
  // the promise at any moment.
  auto answer = pending->answer.get_future();
  post_to_main([this, pending, request, save, parent = std::string(parent)] {
    GtkWindow* owner = window_of_(parent);
    std::string title = request.title.value_or(save ? "Dosyayı kaydet" : "Dosya seç");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), owner, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Vazgeç",
        GTK_RESPONSE_CANCEL, save ? "_Kaydet" : "_Aç", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, request.filters);
    if (request.default_path) start_at(chooser, *request.default_path, save);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                       auto* pending = static_cast<Pending<std::optional<std::string>>*>(p);
                       std::optional<std::string> chosen;
                       // Cancelling or closing the dialog leaves the optional empty, which callers
                       // receive as a success without a path, not as an error.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           chosen = file;
                           g_free(file);
                         }
                       }
                       // The future shares ownership of the stored answer, so the promise can be
                       // deleted straight after this.
                       pending->answer.set_value(std::move(chosen));
                       delete pending;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    gtk_widget_show(dialog);
  });
  return answer.get();
}

Result<std::optional<std::string>> GtkDialogs::open_file(std::string_view parent, const FileDialogRequest& request) {
  return choose(parent, request, false);
}

Result<std::optional<std::string>> GtkDialogs::save_file(std::string_view parent, const FileDialogRequest& request) {
  return choose(parent, request, true);
}

Result<bool> GtkDialogs::message(std::string_view parent, const MessageDialogRequest& request) {
  TRY(ensure_off_main_thread());
  auto* pending = new Pending<bool>();
  auto answer = pending->answer.get_future();
  post_to_main([this, pending, request, parent = std::string(parent)] {
    // Any kind other than "error" or "warning" is shown as information.
    GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                          : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                      : GTK_MESSAGE_INFO;
    // The text goes through "%s" so that a percent sign in it is printed, not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(window_of_(parent), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               type, GTK_BUTTONS_NONE, "%s", request.message.c_str());
    if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
    if (request.cancel_label)
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("Tamam").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                       auto* pending = static_cast<Pending<bool>*>(p);
                       // Closing the box by other means than the OK button counts as false, even
                       // when no cancel button was added.
                       pending->answer.set_value(response == GTK_RESPONSE_OK);
                       delete pending;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    gtk_widget_show(dialog);
  });
  return answer.get();
}

}  // namespace morvika::app::shell
