/*
 * Hands the delegate's last-window answer to Qt's own quit setting.
 */
#include "host/app_delegate.h"

#include <QApplication>

namespace wendrake {

void AppDelegate::attach(QApplication& app) const {
  app.setQuitOnLastWindowClosed(shouldQuitAfterLastWindowClosed());
}

}  // namespace wendrake
