#pragma once
// The sanitizer options of a process of the tests' build that runs the web engine: no leak report
// at its end (the engine keeps its caches until then), and the engine's shared_ptr vptr reports,
// which are false (see the suppressions file), silenced. Without them a garbage collection that
// happens to run during a test aborts the program.
#include <map>
#include <string>

namespace tandrel::test {

inline std::map<std::string, std::string> engine_sanitizer_options() {
  return {
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"UBSAN_OPTIONS",
       "print_stacktrace=1:suppressions=" TANDREL_SOURCE_DIR "/tests/webview/support/ubsan_webkit.supp"},
  };
}

}  // namespace tandrel::test
