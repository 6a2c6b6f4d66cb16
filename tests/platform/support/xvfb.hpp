#pragma once
// A private X server for one test: Xvfb picks a free display number itself (-displayfd) and is
// stopped when the value goes.
#include <expected>
#include <string>

namespace tandrel::test {

class Xvfb {
 public:
  // Fails when Xvfb is missing or does not come up within a few seconds.
  static std::expected<Xvfb, std::string> start();
  Xvfb(Xvfb&& other) noexcept;
  Xvfb& operator=(Xvfb&&) = delete;
  ~Xvfb();

  // ":N"
  const std::string& display() const { return display_; }
  void stop();

 private:
  Xvfb(int pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  int pid_ = -1;
  std::string display_;
};

}  // namespace tandrel::test
