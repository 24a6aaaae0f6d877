// The program Wendrake: opens the main window, whose engine runs App, and quits
// with its last window.
#include "host/app_delegate.h"
#include "host/main_window.h"
#include "host/wendrake_application.h"
#include "runtime/platform/heap_tuning.h"

int main(int argc, char** argv) {
  wendrake::tuneHeapForLargeBuffers();
  // The browser engine is loaded when a plugin page first needs it, long after the
  // application exists; it shares its GL contexts only when asked before that.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  wendrake::WendrakeApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Wendrake"));
  QApplication::setOrganizationName(QString());
  QApplication::setApplicationVersion(QStringLiteral(WENDRAKE_VERSION));

  const wendrake::AppDelegate delegate;
  delegate.attach(app);

  wendrake::MainWindow window;
  window.setUp();
  window.show();
  return QApplication::exec();
}
