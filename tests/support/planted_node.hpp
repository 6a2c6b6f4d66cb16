#pragma once
// What is not a regular file, planted where the program writes a file of its own, and whether
// anything went through it afterwards.
#include <filesystem>

namespace tandrel::test {

class PlantedNode {
 public:
  enum class Kind {
    fifo,               // nobody reads it: opening it for writing waits for good
    read_fifo,          // the test holds its reading end
    link_to_read_fifo,  // a link to such a FIFO
    folder,
    socket,
    link_to_terminal,   // a link to a terminal the test holds (a device)
  };
  static constexpr Kind kAll[] = {Kind::fifo,   Kind::read_fifo, Kind::link_to_read_fifo,
                                  Kind::folder, Kind::socket,    Kind::link_to_terminal};

  // Plants `kind` at `path`, whose folder exists; throws when it cannot.
  PlantedNode(Kind kind, std::filesystem::path path);
  ~PlantedNode();
  PlantedNode(const PlantedNode&) = delete;
  PlantedNode& operator=(const PlantedNode&) = delete;

  const char* what() const;

  // The node is still what was planted and nothing was written through it.
  bool untouched() const;

 private:
  Kind kind_;
  std::filesystem::path path_;
  int end_ = -1;    // the FIFO's reading end, the terminal's master side or the socket
  int slave_ = -1;  // the terminal's own side, held so the master reads what arrives or nothing
};

}  // namespace tandrel::test
