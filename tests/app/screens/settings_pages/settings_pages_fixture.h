#pragma once
// A signed-in client against the test hub, with one settings page mounted in a page
// stack of a harness window, for driving the pages as a user would.

#include <memory>

#include <QAbstractButton>
#include <QTest>

#include "app/components/app_switch.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/l10n_source.h"
#include "app/theme/design_colors.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_account_settings.h"
#include "tests/peers/test_hub_requests.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

class SettingsPagesHubTest : public HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    DesignColors::reset();
    if (!L10nSource::instance().loaded()) {
      auto loaded = start(L10nSource::instance().load());
      (void)waitFor([&] { return *loaded; });
    }
    phoneLogs = peers::installPhoneLogRoutes(hub);
  }
  void TearDown() override {
    closeClient();
    DesignColors::reset();
  }
  // Ends the page and the client, so the next case starts afresh on the same hub.
  void closeClient() {
    harness.reset();
    nav = nullptr;
    (void)runOutPendingTimers(clock);
    container.reset();
  }

  // Signs in and mounts `page` as the first page of a page stack.
  // Each sign-in is a new account ("ada", "ada2", ...) on a fresh client.
  template <class Page>
  Page* mountSignedIn(Page* page, QSize size = QSize(560, 900)) {
    ++signIns;
    const QString name = signIns == 1 ? QStringLiteral("ada") : QStringLiteral("ada%1").arg(signIns);
    accountId = accounts.addUser(name, QStringLiteral("pw"));
    if (beforeSignIn) beforeSignIn(accountId);
    connectSignedInAs(name);
    harness = std::make_unique<WidgetHarness>(*container, size);
    nav = harness->mount(new Navigator(page, QStringLiteral("page")));
    settleUi();
    return page;
  }
  // Mounts without signing in first.
  template <class Page>
  Page* mountIn(ProviderContainer& c, Page* page, QSize size = QSize(560, 900)) {
    harness = std::make_unique<WidgetHarness>(c, size);
    nav = harness->mount(new Navigator(page, QStringLiteral("page")));
    settleUi();
    return page;
  }

  void settleUi(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
      clock.advance(Millis(0));
      harness->settle();
      QCoreApplication::processEvents();
    }
  }
  // Waits on real I/O until `done`, keeping the UI turning.
  bool until(const std::function<bool()>& done, int timeoutMs = 5000) {
    return waitFor(
        [&] {
          clock.advance(Millis(0));
          harness->settle();
          return done();
        },
        timeoutMs);
  }
  template <class T = QWidget>
  T* find(const QString& name) const {
    return harness->find<T>(name);
  }
  SettingsBaseRow* row(const QString& name) const { return find<SettingsBaseRow>(name); }
  AppSwitch* switchOf(const QString& name) const { return settingsRowSwitch(row(name)); }
  void tap(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    settleUi();
  }
  // The snack bar on screen now, or empty.
  QString snack() {
    OverlayHost* host = OverlayHost::of(&harness->window());
    const SnackBar* bar = host ? host->snackBars().current() : nullptr;
    return bar ? bar->text : QString();
  }
  std::optional<Millis> snackDuration() {
    OverlayHost* host = OverlayHost::of(&harness->window());
    const SnackBar* bar = host ? host->snackBars().current() : nullptr;
    return bar ? std::optional<Millis>(bar->duration) : std::nullopt;
  }
  size_t requests(const QByteArray& method, const QString& path) const {
    size_t n = 0;
    for (const auto& r : hub.requestsTo(path)) n += r.method == method ? 1 : 0;
    return n;
  }

  // Runs after the account exists and before it signs in.
  std::function<void(const QString& accountId)> beforeSignIn;
  QString accountId;
  int signIns = 0;
  peers::HubAccountSettings records{hub};
  std::shared_ptr<peers::PhoneLogRecord> phoneLogs;
  std::unique_ptr<WidgetHarness> harness;
  Navigator* nav = nullptr;
};

}  // namespace wendrake::testing
