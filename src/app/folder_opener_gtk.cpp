/*
 * Converts the folder path to a file URI and asks GIO to launch the default handler for it. Any
 * GError becomes the returned message.
 */
#include "app/folder_opener.hpp"

#include <gio/gio.h>

namespace tandrel::app {

std::expected<void, std::string> open_folder_with_system(const std::filesystem::path& folder) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (uri == nullptr) {
    // The GError can be missing even on failure, so a fixed text stands in for it.
    std::string text = error ? error->message : "the folder has no URI";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
  }
  const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  // The URI is freed before the result is checked, so both the success and failure paths release
  // it.
  g_free(uri);
  if (!launched) {
    std::string text = error ? error->message : "no application opens folders";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
  }
  return {};
}

}  // namespace tandrel::app
