#pragma once
// The program's application object: an exception thrown by a widget's event
// handler is reported as a toolkit error instead of unwinding through Qt.

#include <QApplication>

namespace wendrake {

class WendrakeApplication : public QApplication {
 public:
  WendrakeApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace wendrake
