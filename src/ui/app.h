#pragma once
// Program start: the application-wide look, then the main window and the
// event loop until the program ends.
#include <QApplication>

int runSkelbo(QApplication& app);
