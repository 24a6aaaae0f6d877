#pragma once
// Builds a widget over a provider container with overrides, drives it with QTest
// and renders it to a PNG when a picture says more than asserts.

#include <memory>
#include <vector>

#include <QPoint>
#include <QString>
#include <QWidget>

#include "runtime/providers/provider_container.h"

namespace wendrake::testing {

class WidgetHarness {
 public:
  explicit WidgetHarness(std::vector<Override> overrides = {}, QSize size = QSize(1024, 768));
  // Over a container the test already built (and outlives the harness).
  explicit WidgetHarness(ProviderContainer& shared, QSize size = QSize(1024, 768));
  ~WidgetHarness();

  ProviderContainer& container() { return *scope_; }
  // The window that hosts what mount() puts in it; it carries the provider scope.
  QWidget& window() { return *window_; }

  // Puts `widget` in the window (taking ownership), shows it and waits for it to be exposed.
  template <class W>
  W* mount(W* widget) {
    mountWidget(widget);
    return widget;
  }

  template <class T = QWidget>
  T* find(const QString& objectName) const {
    return window_->findChild<T*>(objectName);
  }

  void resize(int width, int height);
  // Clicks the centre of the named widget (or `at` inside it), the visible one where
  // several share the name; false when not found.
  bool click(const QString& objectName, QPoint at = QPoint(-1, -1));
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* target = nullptr);
  void type(const QString& text, QWidget* target = nullptr);
  // Runs pending microtasks and posted events without moving any clock.
  void settle();
  // Renders the window to `name`.png in the folder given by WENDRAKE_TEST_PICTURES
  // (or the run's temporary root) and returns the path.
  QString renderToPng(const QString& name, QWidget* what = nullptr);

 private:
  void mountWidget(QWidget* widget);
  void setUpWindow(QSize size);

  std::unique_ptr<ProviderContainer> container_;  // null over a shared container
  ProviderContainer* scope_ = nullptr;
  std::unique_ptr<QWidget> window_;
};

}  // namespace wendrake::testing
