// A test of the whole program: each test gets a private Xvfb display and a fresh program folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "shell/support/program_run.hpp"

namespace tandrel::test {

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = XDisplay::start();
    ASSERT_TRUE(started) << started.error();
    display = std::move(*started);
    run = std::make_unique<ProgramRun>(display.get());
    ASSERT_TRUE(run->ready()) << "cannot place the program in " << run->dir();
  }

  std::unique_ptr<XDisplay> display;
  std::unique_ptr<ProgramRun> run;
};

}  // namespace tandrel::test
