#pragma once
// The data usage and cost pages over the settings fixture: a usage service on a
// fresh file with no traffic counters and a fixed network kind, wired to a test hub
// that serves "/usage/recent" and the cost report.

#include <QAbstractButton>
#include <QTest>

#include "app/providers/data_usage_provider.h"
#include "app/screens/settings/data_usage_parts.h"
#include "app/screens/settings/data_usage_screen.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/settings_home/settings_home_fixture.h"
#include "tests/peers/hub_llm_costs.h"
#include "tests/peers/hub_usage.h"
#include "tests/peers/test_hub.h"

namespace wendrake::testing {

class FixedUsageNetwork final : public UsageNetworkProbe {
 public:
  explicit FixedUsageNetwork(UsageNetwork network) : network_(network) {}
  UsageNetwork current() override { return network_; }

 private:
  UsageNetwork network_;
};

// The share bar inside `w` (the bars carry no meta-object of their own, so they are
// found by name).
inline UsageShareBar* shareBarIn(QWidget* w) {
  return static_cast<UsageShareBar*>(w->findChild<QWidget*>(QStringLiteral("usageShareBar")));
}

class UsagePagesFixture : public SettingsHomeFixture {
 public:
  static constexpr const char* kClientId = "me";

  UsagePagesFixture() {
    hubPort_ = hub.listen();
    service_ = std::make_unique<DataUsageService>(freshFolder(QStringLiteral("usage-pages")) + QStringLiteral("/buckets.jsonl"),
                                                  std::make_unique<NoTrafficCounters>(),
                                                  std::make_unique<FixedUsageNetwork>(UsageNetwork::wifi));
    service_->setClientIdOverride(QString::fromLatin1(kClientId));
    auto init = start(service_->init());
    clock_.flush();
    service_->setHubUrlResolver([this] { return std::optional<QString>(hub.wsUrl()); });
  }
  ~UsagePagesFixture() { harness_.reset(); }

  DataUsageService& service() { return *service_; }
  qint64 now() const { return Clock::current().wallMillis(); }
  qint64 minute(qint64 minutesAgo) const { return (now() / kUsageMinuteMs - minutesAgo) * kUsageMinuteMs; }

  // A navigator rooted at `page` under an overlay host, in a window over the fixture.
  Navigator* mountPage(QWidget* page, std::vector<Override> extra = {}, QSize size = QSize(560, 900)) {
    extra.push_back(overrideWithValue(dataUsageProvider, service_.get()));
    auto& h = make(true, allStandInPages(), std::move(extra), size);
    nav = h.mount(new Navigator(page, QStringLiteral("root")));
    new OverlayHost(&h.window());
    settle();
    return nav;
  }
  // Settles until `done` holds, letting the hub answer between rounds.
  bool settleUntil(const std::function<bool()>& done) {
    return waitFor([&] {
      settle(1);
      return done();
    });
  }
  void tap(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    settle();
  }
  template <class T = QWidget>
  std::vector<T*> all(const QString& name) const {
    std::vector<T*> out;
    for (T* w : harness_->window().findChildren<T*>(name)) out.push_back(w);
    return out;
  }

  peers::TestHub hub;
  peers::HubUsage usage{hub};
  Navigator* nav = nullptr;

 private:
  quint16 hubPort_ = 0;
  std::unique_ptr<DataUsageService> service_;
};

}  // namespace wendrake::testing
