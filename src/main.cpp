// The process entry: settle the environment the window layer reads, then run the program.
#include "app/display_backend.hpp"
#include "app/run.hpp"
#include "app/webview_data_env.hpp"

int main() {
  tandrel::app::prepare_webview_data_folder();
  tandrel::app::prefer_x11_backend();
  return tandrel::app::run();
}
