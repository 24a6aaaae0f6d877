#pragma once
// What the work feed screen tests share: a signed-in (or signed-out) account over
// memory stores, a scripted work list source, a recording pane opener and the
// demo fleet's rows.

#include <memory>
#include <vector>

#include <QStringList>

#include "app/providers/auth_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/work_list_source_provider.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/navigator.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

class ScriptedFeedAuth final : public AuthNotifier {
 public:
  explicit ScriptedFeedAuth(SecureStoreBridge& store)
      : AuthNotifier(Deps{.secureStore = &store, .hubUrl = [] { return QString(); }}) {}
  void show(AuthState state) { setState(std::move(state)); }
};

// Records every pane it is asked to open and opens nothing.
class RecordingPaneRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) override {
    // The real router needs a navigator above the context it is given.
    onNavigator << (context && Navigator::of(context) != nullptr);
    opened << QStringLiteral("%1/%2/%3/%4")
                  .arg(connectionId, request.sessionName.value_or(QString()))
                  .arg(request.windowIndex.value_or(-1))
                  .arg(request.paneId.value_or(QString()));
    co_return;
  }
  QCoro::Task<void> openWithContainer(Navigator&, ProviderContainer&, const QString&, PaneOpenOptions) override {
    co_return;
  }
  QStringList opened;
  QList<bool> onNavigator;
};

class SourceKnob final : public Notifier<WorkListSourceData> {
 public:
  void set(WorkListSourceData data) { setState(std::move(data)); }
};
extern NotifierProvider<SourceKnob> sourceKnobProvider;

struct FeedRow {
  QString id;
  QString title;
  QString session;
  QString machine;
  WorkAttention attention = WorkAttention::idle;
  qint64 agoMs = 60'000;
  std::optional<qint64> readAgoMs;
  bool container = false;
  std::optional<QString> parentId;
  bool quiet = false;
};

class WorkFeedFixture {
 public:
  explicit WorkFeedFixture(bool signedIn = true, QSize size = QSize(720, 900));
  ~WorkFeedFixture();

  WidgetHarness& harness() { return *harness_; }
  ProviderContainer& container() { return harness_->container(); }
  FakeClock& clock() { return clock_; }
  RecordingPaneRouter& router() { return router_; }
  // Replaces the source: pane rows, each with a target on connection "c1" unless a container.
  void setRows(const std::vector<FeedRow>& rows);
  WorkListItem item(const FeedRow& row) const;
  // The demo fleet: a shell, the stand-in agent waiting for the user, the build loop.
  static std::vector<FeedRow> demoRows();

 private:
  FakeClock clock_;
  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  RecordingPaneRouter router_;
  std::unique_ptr<WidgetHarness> harness_;
};

}  // namespace wendrake::testing
