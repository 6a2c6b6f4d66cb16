#include "app/server_starters.hpp"

namespace tandrel::app {

// The DirCon and MyWhoosh Link servers and the local address lookup are not part of this build
// yet: their start commands answer that the server is not available, and the address is
// 127.0.0.1.
commands::ServerStarters cycling_app_servers() { return {}; }

}  // namespace tandrel::app
