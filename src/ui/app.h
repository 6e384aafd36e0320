// SPDX-License-Identifier: MIT
#pragma once
// Program start: the application-wide look, then the main window and the
// event loop until the program ends.
#include <QApplication>
#include <QIcon>

#include "settings/command_line.h"

int runSkelbo(QApplication& app, const CommandLine& cl = {});

// The program's icon: the desktop's icon theme when it has one, else the
// copy built into the program (running from the build tree).
QIcon SkelboIcon();
