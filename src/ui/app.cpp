#include "ui/app.h"

#include <QIcon>
#include <QProxyStyle>

#include "ui/mainwindow.h"

namespace {

// Buttons show no images, in the dialogs as in the menus.
class PlainButtonsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

}  // namespace

int runSkelbo(QApplication& app, const CommandLine& cl) {
  QApplication::setAttribute(Qt::AA_DontShowIconsInMenus);
  app.setStyle(new PlainButtonsStyle);
  QGuiApplication::setDesktopFileName("skelbo");
  QGuiApplication::setWindowIcon(QIcon::fromTheme("skelbo"));
  MainWindow window(cl.configDir.isEmpty() ? QString() : ConfigPathFor(cl));
  window.applyCommandLine(cl);
  window.show();
  return app.exec();
}
