// Test entry: one QApplication for the executable, offscreen, with every
// application folder under a temporary folder of the run.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "runtime/platform/app_folders.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                   : qgetenv("QT_QPA_PLATFORM"));
  ::testing::InitGoogleTest(&argc, argv);
  // As the program does: the browser engine, loaded late, shares GL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("WendrakeTests"));
  QTemporaryDir root;
  wendrake::AppFolders::overrideRoot(root.path());
  return RUN_ALL_TESTS();
}
