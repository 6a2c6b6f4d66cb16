// A test of the whole program: each test gets a private Xvfb display and a fresh program folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "shell/support/program_run.hpp"

namespace tandrel::test {

class ProgramFixture : public ::testing::Test {
 protected:
  // A fixture for another screen size passes it here.
  explicit ProgramFixture(int screen_width = 1600, int screen_height = 1000)
      : screen_width_(screen_width), screen_height_(screen_height) {}

  void SetUp() override {
    auto started = XDisplay::start(screen_width_, screen_height_);
    ASSERT_TRUE(started) << started.error();
    display = std::move(*started);
    run = std::make_unique<ProgramRun>(display.get());
    ASSERT_TRUE(run->ready()) << "cannot place the program in " << run->dir();
  }

  std::unique_ptr<XDisplay> display;
  std::unique_ptr<ProgramRun> run;

 private:
  int screen_width_;
  int screen_height_;
};

}  // namespace tandrel::test
