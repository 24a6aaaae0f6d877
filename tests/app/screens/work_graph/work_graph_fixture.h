#pragma once
// What the work graph tests share: memory stores, a scripted row universe, a
// recording pane opener and rows built from a few fields.

#include <memory>
#include <optional>
#include <vector>

#include <QStringList>

#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/work_list/work_rows_store.h"
#include "app/providers/pane_open_router_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/notifier.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

class GraphRowsKnob final : public Notifier<WorkRows> {
 public:
  void set(WorkRows rows) { setState(std::move(rows)); }
};
extern NotifierProvider<GraphRowsKnob> graphRowsKnobProvider;

class GraphRecordingRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget*, const QString& connectionId, PaneOpenOptions request) override {
    opened << connectionId + u'/' + request.sessionName.value_or(QString()) + u'/' +
                  QString::number(request.windowIndex.value_or(-1)) + u'/' + request.paneId.value_or(QString());
    co_return;
  }
  QCoro::Task<void> openWithContainer(Navigator&, ProviderContainer&, const QString&, PaneOpenOptions) override {
    co_return;
  }
  QStringList opened;
};

struct GraphRow {
  QString id;
  QString title;
  std::optional<QString> session;
  std::optional<QString> machine = QStringLiteral("demo");
  WorkAttention attention = WorkAttention::idle;
  WorkLifecycle lifecycle = WorkLifecycle::live;
  std::optional<QString> agent;
  bool quiet = false;
  WorkRowKind kind = WorkRowKind::pane;
  bool target = true;  // a pane row's tmux address on "c1"
};

WorkListItem graphItem(const GraphRow& row);

class WorkGraphFixture {
 public:
  explicit WorkGraphFixture(QSize size = QSize(900, 800));
  ~WorkGraphFixture();

  WidgetHarness& harness() { return *harness_; }
  ProviderContainer& container() { return harness_->container(); }
  FakeClock& clock() { return clock_; }
  GraphRecordingRouter& router() { return router_; }
  void setRows(const std::vector<GraphRow>& rows);
  void setRows(WorkRows rows);
  // Runs frames (and what they schedule) for `ms` of the fake clock.
  void frames(int ms);
  // A shell, the agent waiting for the user, the build loop and a finished strand.
  static std::vector<GraphRow> demoRows();

 private:
  FakeClock clock_;
  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  GraphRecordingRouter router_;
  std::unique_ptr<WidgetHarness> harness_;
};

}  // namespace wendrake::testing
