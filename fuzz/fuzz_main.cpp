// SPDX-License-Identifier: MIT
// The libFuzzer program around one entry point of targets.h, chosen at build
// time by SKELBO_FUZZ_ENTRY. A broken invariant aborts, so libFuzzer keeps
// the input as a crash.
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Fonts and images need an application object; no display is used.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static std::string runtime = QDir::tempPath().toStdString() + "/skelbo-fuzz-runtime-XXXXXX";
  if (mkdtemp(runtime.data())) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  static int qtArgc = 1;
  static char* qtArgv[] = {(*argv)[0], nullptr};
  static QGuiApplication app(qtArgc, qtArgv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzMaxInput) return -1;  // not added to the corpus
  const std::string broken = SKELBO_FUZZ_ENTRY(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
