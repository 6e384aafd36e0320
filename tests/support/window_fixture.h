// SPDX-License-Identifier: MIT
#pragma once
// A main window on fresh files for the window tests: shown, with its timers
// running; openAndFadeIn() also waits out the fade-in.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "window_test_support.h"
#include "ui/mainwindow.h"

struct WindowFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> form;
  void open() {
    form = std::make_unique<MainWindow>(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->receiveTimer()->isActive(); }, 5000));
  }
  void openAndFadeIn() {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(RunLoopUntil([&] { return !form->fadingIn(); }, 5000));
  }
  Terminal& term() { return form->terminal(); }
  // The receive tick sleeps longer than its working pace.
  bool resting() { return form->receiveTimer()->isActive() && form->receiveTimer()->interval() > 15; }
};
