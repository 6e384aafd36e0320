// SPDX-License-Identifier: MIT
#pragma once
// The main of every benchmark program: a QGuiApplication on the offscreen
// platform with a private runtime folder, removed again at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>

#include <cstdlib>
#include <string>

inline int RunBenchmarksOffscreen(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char dir[] = "/tmp/skelbo-bench-XXXXXX";
  const bool ownRuntime = !std::getenv("XDG_RUNTIME_DIR") && mkdtemp(dir);
  if (ownRuntime) setenv("XDG_RUNTIME_DIR", dir, 1);
  int result = 0;
  {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      result = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  }
  if (ownRuntime) rmdir(dir);
  return result;
}
