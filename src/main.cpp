// The process entry: settle the engine's data folder variable, then run the program.
#include "app/run.hpp"
#include "app/webview_data_env.hpp"

int main() {
  tandrel::app::prepare_webview_data_folder();
  return tandrel::app::run();
}
