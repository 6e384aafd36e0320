#include "ui/mainwindow.h"

#include <QMainWindow>

int runSkelbo(QApplication& app) {
  QMainWindow w;
  w.setWindowTitle("Skelbo");
  w.show();
  return app.exec();
}
