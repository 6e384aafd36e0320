// SPDX-License-Identifier: MIT
// One main for every test program: a QApplication on the offscreen platform
// (fonts, QImage text and widgets need one) and a private runtime folder, so
// tests run the same with or without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("SKELBO_TEST_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir runtime(QDir::tempPath() + "/skelbo-test-runtime-XXXXXX");
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
