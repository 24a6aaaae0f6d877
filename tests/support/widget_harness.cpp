#include "tests/support/widget_harness.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "runtime/async/microtask.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/consumer.h"

namespace wendrake::testing {

WidgetHarness::WidgetHarness(std::vector<Override> overrides, QSize size)
    : container_(std::make_unique<ProviderContainer>(std::move(overrides))),
      scope_(container_.get()),
      window_(std::make_unique<QWidget>()) {
  setUpWindow(size);
}

WidgetHarness::WidgetHarness(ProviderContainer& shared, QSize size)
    : scope_(&shared), window_(std::make_unique<QWidget>()) {
  setUpWindow(size);
}

void WidgetHarness::setUpWindow(QSize size) {
  window_->setObjectName(QStringLiteral("harnessWindow"));
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  ProviderScope::attach(window_.get(), scope_);
  window_->resize(size);
}

WidgetHarness::~WidgetHarness() {
  // Widgets go before the container whose holders they watch. A page pushed on a
  // navigator in the window leaves it and goes by a deferred delete once its result
  // was delivered; a test's own event turns never deliver deferred deletes, so they
  // are sent here, or the page would live on watching a container that is gone.
  window_.reset();
  for (int i = 0; i < 4; ++i) {
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  container_.reset();
}

void WidgetHarness::mountWidget(QWidget* widget) {
  window_->layout()->addWidget(widget);
  window_->show();
  (void)QTest::qWaitForWindowExposed(window_.get(), 2000);
  settle();
}

void WidgetHarness::resize(int width, int height) {
  window_->resize(width, height);
  settle();
}

bool WidgetHarness::click(const QString& objectName, QPoint at) {
  // A closed dialog stays a hidden child until its deferred delete runs; a user
  // clicks the one on screen, so a visible match wins over an earlier hidden one.
  const QList<QWidget*> all = window_->findChildren<QWidget*>(objectName);
  if (all.isEmpty()) return false;
  const auto shown = std::find_if(all.begin(), all.end(), [](QWidget* w) { return w->isVisible(); });
  QWidget* w = shown != all.end() ? *shown : all.first();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
  settle();
  return true;
}

void WidgetHarness::key(int key, Qt::KeyboardModifiers modifiers, QWidget* target) {
  QWidget* w = target ? target : (QApplication::focusWidget() ? QApplication::focusWidget() : window_.get());
  QTest::keyClick(w, static_cast<Qt::Key>(key), modifiers);
  settle();
}

void WidgetHarness::type(const QString& text, QWidget* target) {
  QWidget* w = target ? target : (QApplication::focusWidget() ? QApplication::focusWidget() : window_.get());
  QTest::keyClicks(w, text);
  settle();
}

void WidgetHarness::settle() {
  for (int i = 0; i < 4; ++i) {
    runPendingMicrotasks();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

QString WidgetHarness::renderToPng(const QString& name, QWidget* what) {
  QString folder = qEnvironmentVariable("WENDRAKE_TEST_PICTURES");
  if (folder.isEmpty()) folder = AppFolders::applicationSupport() + QStringLiteral("/pictures");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  QWidget* target = what ? what : window_.get();
  target->grab().save(path, "PNG");
  return path;
}

}  // namespace wendrake::testing
