// SPDX-License-Identifier: MIT
// One main for every test program, on the offscreen platform (unless
// SKELBO_TEST_DISPLAY is set) with a private runtime folder, so tests run the
// same with or without a display. The tests of the folders below the window
// layer get a QGuiApplication (fonts and QImage text need one); the window
// tests, built with SKELBO_TEST_WIDGETS, a QApplication.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#ifdef SKELBO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("SKELBO_TEST_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir runtime(QDir::tempPath() + "/skelbo-test-runtime-XXXXXX");
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
