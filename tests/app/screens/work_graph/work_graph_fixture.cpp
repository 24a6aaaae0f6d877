/*
 * Puts the work graph's rows under a test's control, on memory stores and with a router that
 * records what is opened. Short GraphRow descriptions become list items and pane targets, and
 * setRows() places them in a knob that the overridden row provider watches, then settles the
 * widgets. Unlike the feed's fixture it scripts no account and feeds the rows provider directly.
 * Animation is driven by frames(), which moves the fake clock in small steps.
 */
#include "tests/app/screens/work_graph/work_graph_fixture.h"

#include <QCoreApplication>

#include "app/providers/work_feed_list_provider.h"
#include "app/providers/locale_providers.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake::testing {

// Starts with an empty WorkRows and is kept alive, so rows survive while no widget is watching.
NotifierProvider<GraphRowsKnob> graphRowsKnobProvider("workGraphTestRows",
                                                      [](Ref&) { return std::make_unique<GraphRowsKnob>(); },
                                                      Lifetime::keepAlive);

// A free function, so the time comes from Clock::current() and not from a fixture: the row is one
// minute old by the clock in force at the call.
WorkListItem graphItem(const GraphRow& r) {
  WorkListItem fields;
  fields.id = r.id;
  fields.title = r.title;
  fields.kind = r.kind;
  fields.machine = r.machine;
  fields.session = r.session;
  fields.repo = r.session;
  // Only panes get a pane id and a close target. "c1:%2" yields "%2" for both, while the strand
  // "cv:old" gets neither.
  if (r.kind == WorkRowKind::pane) {
    fields.paneId = r.id.section(QLatin1Char(':'), 1);
    fields.closeTarget = WorkCloseTarget{.paneId = *fields.paneId};
  }
  fields.attention = r.attention;
  fields.lifecycle = r.lifecycle;
  fields.agent = r.agent;
  fields.quiet = r.quiet;
  fields.lastActivity = Clock::current().wallMillis() - 60'000;
  return WorkListItem::make(std::move(fields));
}

WorkGraphFixture::WorkGraphFixture(QSize size) {
  prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  // The harness receives bare pointers to members declared before it, which therefore outlive it.
  harness_ = std::make_unique<WidgetHarness>(
      std::vector<Override>{
          overrideWithValue(preferenceStoreProvider, prefs_.get()),
          overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
          overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
          overrideWithValue(paneOpenRouterProvider, static_cast<PaneOpenRouter*>(&router_)),
          std::make_shared<ValueOverride<WorkRows>>(&workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}),
                                                    [](Ref& ref) { return ref.watch(graphRowsKnobProvider); }),
      },
      size);
}

// Takes the widgets and providers down while the clock, stores and router they use still exist.
WorkGraphFixture::~WorkGraphFixture() { harness_.reset(); }

// Takes a finished WorkRows, for tests that need something a GraphRow cannot express. The other
// overload ends here too.
void WorkGraphFixture::setRows(WorkRows rows) {
  container().read(graphRowsKnobProvider).set(std::move(rows));
  harness_->settle();
}

void WorkGraphFixture::setRows(const std::vector<GraphRow>& rows) {
  WorkRows out;
  for (const GraphRow& r : rows) {
    out.items.push_back(graphItem(r));
    // With target set to false a pane is listed without an address on "c1". Strands have no target
    // whatever the flag says.
    if (r.kind == WorkRowKind::pane && r.target)
      out.targets.insert(r.id, WorkListTarget{QStringLiteral("c1"), r.session.value_or(QString()), 0,
                                              r.id.section(QLatin1Char(':'), 1)});
  }
  // The argument is a WorkRows, so this picks the other overload and does not recurse.
  setRows(std::move(out));
}

// Steps are whole 16 ms frames, so the time is rounded up: frames(100) runs 7 steps and advances
// 112 ms, and zero or less runs none. Settling after each step lets work scheduled by one frame
// run before the next.
void WorkGraphFixture::frames(int ms) {
  for (int t = 0; t < ms; t += 16) {
    clock_.advance(Millis(16));
    harness_->settle();
  }
}

// Covers both kinds in the overridden provider's key: three live panes with targets and one closed
// strand, which has no pane id, close target or address.
std::vector<GraphRow> WorkGraphFixture::demoRows() {
  return {
      {.id = QStringLiteral("c1:%1"), .title = QStringLiteral("bash"), .session = QStringLiteral("demo")},
      {.id = QStringLiteral("c1:%2"), .title = QStringLiteral("demo-agent: Read the log"),
       .session = QStringLiteral("demo"), .attention = WorkAttention::needsYou, .agent = QStringLiteral("claude")},
      {.id = QStringLiteral("c1:%3"), .title = QStringLiteral("build loop"), .session = QStringLiteral("build"),
       .attention = WorkAttention::running},
      {.id = QStringLiteral("cv:old"), .title = QStringLiteral("Fix the flaky test"), .session = QStringLiteral("build"),
       .lifecycle = WorkLifecycle::closed, .agent = QStringLiteral("codex"), .kind = WorkRowKind::strand},
  };
}

}  // namespace wendrake::testing
