// SPDX-License-Identifier: MIT
#include <QApplication>

#include "ui/app.h"
#include "settings/command_line.h"

int main(int argc, char** argv) {
  // Before the application object: help, version and a bad argument need
  // no display.
  const ParsedCommandLine parsed = ParseCommandLine(CommandLineArguments(argc, argv));
  if (parsed.action != CommandLineAction::Run) return PrintCommandLineText(parsed);
  // On X11, repaints reach the display without shared memory: with it the
  // toolkit waits for the display server (a round trip) before painting a
  // region it has shown, on every blink and status change of an idle
  // terminal.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  return runSkelbo(app, parsed.options);
}
