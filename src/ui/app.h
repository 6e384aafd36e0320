#pragma once
// Program start: the application-wide look, then the main window and the
// event loop until the program ends.
#include <QApplication>

#include "ui/command_line.h"

int runSkelbo(QApplication& app, const CommandLine& cl = {});
