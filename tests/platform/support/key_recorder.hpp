#pragma once
// A small X client window that takes the keyboard focus and records the key events it gets. The
// X headers stay in its source: their macros clash with the test framework's names.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::test {

struct SeenKey {
  bool press;
  unsigned long keysym;  // unshifted
  bool operator==(const SeenKey&) const = default;
};

class KeyRecorder {
 public:
  explicit KeyRecorder(const std::string& display);
  ~KeyRecorder();
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  // Connected, mapped and focused.
  bool ready() const;
  // Key events until `count` have come, or a few seconds have passed.
  std::vector<SeenKey> keys(std::size_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::test
