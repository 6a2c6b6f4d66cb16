// Writes the desktop entry that `make install` puts in place: the packaged entry with its Exec
// line naming the installed program, by the same rule as the updater's rewrite.
// Usage: tandrel_desktop_entry <packaged entry> <installed program> <output>
#include <fstream>
#include <iostream>
#include <sstream>

#include "webview/desktop_entry.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tandrel_desktop_entry <packaged entry> <installed program> <output>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream entry;
  entry << in.rdbuf();
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << tandrel::webview::desktop_entry_with_exec(entry.str(), argv[2]);
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
