/*
 * Stands up a work feed on in-memory stores, a scripted account and a recording pane router, so a
 * test can decide which rows exist and who is signed in. One knob holds the rows: setRows() turns
 * plain FeedRow values into items and targets and writes them there, and both the work list source
 * and the feed's row provider watch it. Times are counted back from the fixture's own fake clock.
 * The constructor lets the auth restore finish before it shows the scripted account, and the
 * destructor takes the widgets down before it runs out the clock's timers.
 */
#include "tests/app/screens/work_feed/work_feed_fixture.h"

#include "app/providers/work_feed_list_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

// Kept alive because tests may set rows before they mount a screen, when nothing in the widget
// tree watches the knob yet.
NotifierProvider<SourceKnob> sourceKnobProvider("workFeedTestSource", [](Ref&) { return std::make_unique<SourceKnob>(); },
                                                Lifetime::keepAlive);

WorkFeedFixture::WorkFeedFixture(bool signedIn, QSize size) {
  prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  // The overrides hold raw pointers to prefs_, secure_ and router_. Those members are declared
  // before harness_, so they are destroyed after it; keep that order.
  harness_ = std::make_unique<WidgetHarness>(
      std::vector<Override>{
          overrideWithValue(preferenceStoreProvider, prefs_.get()),
          overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
          overrideWith(authProvider, [this](Ref&) { return std::make_unique<ScriptedFeedAuth>(secure_); }),
          overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
          overrideWithValue(paneOpenRouterProvider, static_cast<PaneOpenRouter*>(&router_)),
          std::make_shared<ValueOverride<WorkListSourceData>>(
              &workListSourceProvider, [](Ref& ref) { return ref.watch(sourceKnobProvider); }),
          // The feed's body lists the same rows.
          std::make_shared<ValueOverride<WorkRows>>(&workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}),
                                                    [](Ref& ref) {
                                                      // Items and targets come from the same knob as the
                                                      // source override above, so the two providers cannot
                                                      // disagree about a row.
                                                      const WorkListSourceData& source = ref.watch(sourceKnobProvider);
                                                      WorkRows rows;
                                                      rows.items = source.items;
                                                      rows.targets = source.targets;
                                                      return rows;
                                                    }),
      },
      size);
  // The cast holds because the authProvider override above builds a ScriptedFeedAuth.
  auto& auth = static_cast<ScriptedFeedAuth&>(container().read(authProvider));
  // The notifier is passed as a parameter, not captured: the lambda object is a temporary and its
  // captures would be gone when the coroutine resumes, while parameters live in the coroutine
  // frame.
  auto restored = start([](AuthNotifier& a) -> QCoro::Task<bool> {
    co_await a.waitRestored();
    co_return true;
  }(auth));
  // Stops at the first flush that yields a result, and after 20 at most, so a restore that stays
  // pending cannot hang the test.
  for (int i = 0; i < 20 && !restored->has_value(); ++i) clock_.flush();
  if (signedIn) {
    auth.show(AuthState{.status = AuthStatus::authenticated, .accountId = QString("acc-1"), .accessToken = QString("tok")});
  } else {
    auth.show(AuthState{.status = AuthStatus::unauthenticated});
  }
}

WorkFeedFixture::~WorkFeedFixture() {
  // Reset by hand, not left to member destruction, because the widgets and providers must be gone
  // before the timers below are run out.
  harness_.reset();
  // A request the screens started (a recap, a follow-up) may still wait on its
  // time-out: it ends here, on this clock, rather than in the next test after the
  // clock has gone.
  runOutPendingTimers(clock_);
}

WorkListItem WorkFeedFixture::item(const FeedRow& r) const {
  WorkListItem fields;
  fields.id = r.id;
  fields.title = r.title;
  fields.kind = WorkRowKind::pane;
  fields.machine = r.machine;
  fields.session = r.session;
  fields.repo = r.session;
  // The pane id is the part after the colon: "c1:%2" gives "%2". A container row has no pane of
  // its own.
  fields.paneId = r.container ? std::nullopt : std::optional<QString>(r.id.section(QLatin1Char(':'), 1));
  fields.attention = r.attention;
  fields.lastActivity = clock_.wallMillis() - r.agoMs;
  // Without readAgoMs the row keeps no read time at all, which differs from a read long ago.
  if (r.readAgoMs) fields.lastReadAt = clock_.wallMillis() - *r.readAgoMs;
  fields.container = r.container;
  fields.parentId = r.parentId;
  fields.quiet = r.quiet;
  if (fields.quiet) fields.quietReason = WorkQuietReason::sleeping;
  if (r.attention == WorkAttention::needsYou) fields.agent = QStringLiteral("claude");
  return WorkListItem::make(std::move(fields));
}

void WorkFeedFixture::setRows(const std::vector<FeedRow>& rows) {
  WorkListSourceData data;
  for (const FeedRow& r : rows) {
    data.items.push_back(item(r));
    if (!r.container) {
      // Session and pane id repeat what item() derives, with window index 0, so opening "c1:%2" in
      // session "build" is recorded as "c1/build/0/%2".
      data.targets.insert(r.id, WorkListTarget{QStringLiteral("c1"), r.session, 0, r.id.section(QLatin1Char(':'), 1)});
    }
  }
  container().read(sourceKnobProvider).set(std::move(data));
  harness_->settle();
}

// The three rows differ in reading as well as attention: the shell was read a minute after its
// last activity (4 minutes against 3), the agent has no read time, and the loop was active 5 s ago
// but read 60 s ago.
std::vector<FeedRow> WorkFeedFixture::demoRows() {
  return {
      {.id = QStringLiteral("c1:%1"), .title = QStringLiteral("bash"), .session = QStringLiteral("main"),
       .machine = QStringLiteral("demo"), .attention = WorkAttention::idle, .agoMs = 4 * 60'000,
       .readAgoMs = 3 * 60'000},
      {.id = QStringLiteral("c1:%2"), .title = QStringLiteral("demo-agent: Read the log"),
       .session = QStringLiteral("build"), .machine = QStringLiteral("demo"), .attention = WorkAttention::needsYou,
       .agoMs = 40'000},
      {.id = QStringLiteral("c1:%3"), .title = QStringLiteral("build loop"), .session = QStringLiteral("build"),
       .machine = QStringLiteral("demo"), .attention = WorkAttention::running, .agoMs = 5'000, .readAgoMs = 60'000},
  };
}

}  // namespace wendrake::testing
