/*
 * Shows a start-up error in a blocking GTK message dialog. When GTK cannot open a display, the
 * caption and text go to standard error instead.
 */
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

#include "app/error_dialog.hpp"

namespace tandrel::app {

namespace {

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void show_error_dialog(std::string_view caption, std::string_view text) {
  // gtk_init_check returns false when there is no display, where gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    write_stderr(std::string(caption) + "\n" + std::string(text) + "\n");
    return;
  }
  // Markup is off, so the text shows as written, whatever characters it holds.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // This call runs its own loop until the user answers.
  gtk_dialog_run(GTK_DIALOG(dialog));
  // The next step is to process pending events after destroying the dialog. That way the window is
  // actually gone before the function returns.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace tandrel::app
