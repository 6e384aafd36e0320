// SPDX-License-Identifier: MIT
#include <QApplication>

#include "ui/app.h"
#include "ui/command_line.h"

int main(int argc, char** argv) {
  // Before the application object: help, version and a bad argument need
  // no display.
  const ParsedCommandLine parsed = ParseCommandLine(CommandLineArguments(argc, argv));
  if (parsed.action != CommandLineAction::Run) return PrintCommandLineText(parsed);
  QApplication app(argc, argv);
  return runSkelbo(app, parsed.options);
}
