// The baseline of the start-up memory benchmark: an empty Qt Widgets window and
// nothing else, with the application flag the program sets.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWidget window;
  window.resize(1280, 800);
  window.show();
  return QApplication::exec();
}
