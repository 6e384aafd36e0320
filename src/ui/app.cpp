// SPDX-License-Identifier: MIT
#include "ui/app.h"

#include <QIcon>
#include <QProxyStyle>

#include "ui/mainwindow.h"
#include "ui/signals.h"

namespace {

// Buttons show no images, in the dialogs as in the menus.
class PlainButtonsStyle : public QProxyStyle {
 public:
  // Only the dialog-button-box icon hint is answered here, with 0; every other hint goes to the
  // wrapped style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

}  // namespace

// The theme lookup falls back to the built-in resource when the theme has no such icon.
QIcon SkelboIcon() { return QIcon::fromTheme("skelbo", QIcon(":/icons/skelbo.png")); }

int runSkelbo(QApplication& app, const CommandLine& cl) {
  QApplication::setAttribute(Qt::AA_DontShowIconsInMenus);
  // QApplication takes ownership of the style object.
  app.setStyle(new PlainButtonsStyle);
  QGuiApplication::setDesktopFileName("io.github.skelbo.Skelbo");
  QGuiApplication::setWindowIcon(SkelboIcon());
  MainWindow window(QString::fromStdString(ConfigPathFor(cl)));
  window.applyCommandLine(cl);
  // Declared after the window, so it is destroyed first and never holds a dangling window pointer.
  TerminationSignals closeOnSignal(&window);
  window.show();
  return app.exec();
}
