#pragma once
// A signed-in client against the test hub on a fake clock, with a window that holds
// a navigator (home page at the root) and an overlay host, for the pages that add
// machines.
#include <QCoreApplication>
#include <QPointer>

#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

class OnboardingTest : public HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    connectSignedInAs(QStringLiteral("ada"), extraOverrides());
  }
  virtual std::vector<Override> extraOverrides() { return {}; }
  void TearDown() override {
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    releaseClient();
  }

  // Puts `page` on top of an empty home page and shows it.
  template <class W>
  W* mountPage(W* page, QSize size = QSize(900, 760), QWidget* home = nullptr) {
    harness = std::make_unique<WidgetHarness>(*container, size);
    overlay = new OverlayHost(&harness->window());
    navigator = harness->mount(new Navigator(home ? home : new QWidget, QStringLiteral("home")));
    if (page) (void)navigator->push(page, QStringLiteral("page"));
    harness->settle();
    return page;
  }

  bool advanceUntil(const std::function<bool()>& done, int steps = 400, Millis step = Millis(50)) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(step, std::min(step, Millis(100)));
      if (harness) harness->settle();
    }
    return done();
  }

  int requestCount(const QString& path) const { return static_cast<int>(hub.requestsTo(path).size()); }
  QString snackText() const {
    const SnackBar* bar = overlay ? overlay->snackBars().current() : nullptr;
    return bar ? bar->text : QString();
  }

  QString accountId;
  std::unique_ptr<WidgetHarness> harness;
  QPointer<OverlayHost> overlay;
  QPointer<Navigator> navigator;
};

}  // namespace wendrake::testing
