#pragma once
#include <QApplication>

// Builds the main window and runs the event loop until the program ends.
int runSkelbo(QApplication& app);
