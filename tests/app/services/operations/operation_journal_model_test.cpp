// Random schedules of journal changes (entry points, transitions, payload updates,
// dismissals, links, supersessions, the stall pass, restarts) while the wall clock
// stands still, steps on or is set back, so that rows tie and move both ways. After
// every step: the rows stand as a stable sort by update time, newest first, of the
// rows before the step (new ones last) puts them, within the cap, and a row that went
// missing was dismissed, expired, or was the oldest past the cap; a change was
// published once exactly when the record changed; a restart reads back the storable
// rows in that order. A failing run names its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QHash>
#include <QSet>

#include "tests/app/services/operations/operation_journal_test_support.h"

namespace wendrake {
namespace {

using testing::JournalFixture;

struct JournalModelRun {
  JournalFixture f;
  std::mt19937 rng;
  int published = 0;
  Subscription watch;
  std::vector<QString> ids;  // every id handed out, some dismissed since
  QString dismissed;         // this step's dismissal
  bool expiries = false;     // this step may drop expired rows
  bool restarted = false;
  QString storedBeforeRestart;

  explicit JournalModelRun(unsigned seed) : rng(seed) {
    subscribe();
    // At or near the cap from the start, with ties; most rows are keyboard input, which
    // stays out of the store.
    for (int i = 185 + roll(30); i > 0; --i) {
      accept();
      if (roll(2) == 0) f.clock().advanceMicros(1);
    }
  }

  void subscribe() {
    watch = f.journal().addListener([this] { ++published; });
  }
  int roll(int below) { return int(rng() % unsigned(below)); }
  QString anyId() {
    // Now and then one the journal never had.
    if (ids.empty() || roll(20) == 0) return QStringLiteral("unknown");
    return ids[std::size_t(roll(int(ids.size())))];
  }
  QString conn() { return roll(3) == 0 ? QStringLiteral("c2") : QStringLiteral("c1"); }
  QString detail() { return roll(2) == 0 ? QStringLiteral("one") : QStringLiteral("two"); }

  void moveClock() {
    switch (roll(7)) {
      case 0: break;  // rows tie
      case 1: f.clock().advanceMicros(1); break;
      case 2: f.clock().advance(Millis(1 + roll(900))); break;
      case 3: f.clock().advance(Millis(40'000)); break;  // past the stall times
      case 4: f.clock().jumpWall(Millis(-1 - roll(5000))); break;
      case 5:
        // Behind every row: a new row is then the oldest, and at the cap it goes at once.
        if (roll(4) == 0) f.clock().jumpWall(Millis(-7'200'000));
        break;
      default: break;
    }
  }

  void accept() {
    const bool live = roll(8) != 0;
    ids.push_back(f.journal()
                      .acceptTerminalText(conn(), QStringLiteral("%1"), QStringLiteral("k"), roll(2) == 0,
                                          live ? UserOperationSource::liveKeyboard : UserOperationSource::modalInput,
                                          roll(4) == 0 ? QString() : QStringLiteral("ls"))
                      .id);
  }

  void step() {
    OperationJournalNotifier& j = f.journal();
    dismissed.clear();
    expiries = false;
    restarted = false;
    if (roll(2) == 0) moveClock();
    const int r = roll(100);
    if (r < 30) {
      accept();
    } else if (r < 34) {
      ids.push_back(j.acceptTerminalDraft(conn(), QStringLiteral("%1"), QStringLiteral("k"), QString()).id);
    } else if (r < 37) {
      ids.push_back(j.acceptTerminalSpecialKey(conn(), QStringLiteral("Enter"), QStringLiteral("%1"), std::nullopt).id);
    } else if (r < 67) {
      const QString id = anyId();
      switch (roll(9)) {
        case 0: j.markQueued(id, detail()); break;
        case 1: j.markSending(id); break;
        case 2: j.markSentUnconfirmed(id); break;
        case 3: j.markConfirmed(id); break;
        case 4: j.markUncertain(id, detail()); break;
        case 5: j.markBlocked(id, detail()); break;
        case 6: j.markFailed(id, detail()); break;
        case 7: j.cancel(id, detail()); break;
        default: j.abandonDraft(id); break;
      }
    } else if (r < 75) {
      dismissed = anyId();
      j.dismiss(dismissed);
    } else if (r < 80) {
      j.updatePayload(anyId(), Json{{"text", roll(2) == 0 ? "ls" : ""}});
    } else if (r < 84) {
      j.linkChild(anyId(), anyId());
    } else if (r < 89) {
      (void)j.supersedeOlderUncertainItems(anyId());
    } else if (r < 93) {
      (void)j.supersedeOlderInputIntents(conn(), QStringLiteral("%1"), QStringLiteral("k"), anyId());
    } else if (r < 96) {
      expiries = true;
      j.reconcileStale();
    } else if (r < 97) {
      restart();
    } else {
      moveClock();
      moveClock();
    }
  }

  void restart() {
    // The pending payload write goes out first, as it would before a quit.
    f.clock().advance(kOperationJournalPayloadDebounce);
    storedBeforeRestart = f.storedText();
    f.restart();
    restarted = true;
    expiries = true;
    subscribe();
  }
};

// Gone at `now` by its age, as it stands or once the stall pass made it uncertain.
bool mayHaveExpired(const UserOperation& op, LocalMicros now) {
  UserOperation stalled = op;
  stalled.status = UserOperationStatus::uncertain;
  return !isOperationRetained(op, now) || !isOperationRetained(stalled, now);
}

// The ids of the stored journal, in stored order.
std::vector<QString> storedIds(const QString& text) {
  std::vector<QString> ids;
  const std::optional<Json> list = json::parse(text.toUtf8());
  if (!list || !list->is_array()) return ids;
  for (const Json& row : *list) ids.push_back(json::readQString(row, "id").value_or(QString()));
  return ids;
}

// The first place where the rows differ from `expected`, with its neighbours.
QString describeMismatch(const std::vector<UserOperation>& rows, const std::vector<QString>& expected) {
  std::size_t at = 0;
  while (at < rows.size() && at < expected.size() && rows[at].id == expected[at]) ++at;
  QStringList out;
  for (std::size_t i = at > 2 ? at - 2 : 0; i < std::min(rows.size(), at + 3); ++i) {
    out << rows[i].id + u'@' + QString::number(rows[i].updatedAt.sinceEpoch) +
               (i < expected.size() ? QStringLiteral(" (expected ") + expected[i] + u')' : QString());
  }
  return QStringLiteral("row %1: ").arg(at) + out.join(QStringLiteral(", "));
}

// Where the rows of `after` stand when a stable sort by update time orders the rows
// of `before` that are left, with the new ones behind them.
std::vector<QString> stableOrderAfter(const std::vector<UserOperation>& before,
                                      const std::vector<UserOperation>& after) {
  QHash<QString, const UserOperation*> now;
  for (const UserOperation& op : after) now.insert(op.id, &op);
  std::vector<const UserOperation*> rows;
  for (const UserOperation& old : before) {
    if (const UserOperation* row = now.take(old.id)) rows.push_back(row);
  }
  for (const UserOperation& op : after) {
    if (now.contains(op.id)) rows.push_back(&op);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const UserOperation* a, const UserOperation* b) { return a->updatedAt > b->updatedAt; });
  std::vector<QString> order;
  for (const UserOperation* op : rows) order.push_back(op->id);
  return order;
}

TEST(OperationJournalModelTest, RowsKeepTheStableOrderOfTheirUpdateTimesThroughEveryChange) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    JournalModelRun run(seed);
    for (int step = 0; step < 450; ++step) {
      const OperationJournalState before = run.f.journal().state();
      const int publishedBefore = run.published;
      run.step();
      const OperationJournalState& after = run.f.journal().state();
      const QString where = QStringLiteral("seed %1 step %2: ").arg(seed).arg(step);

      std::vector<QString> actual;
      for (const UserOperation& op : after.operations) actual.push_back(op.id);
      const std::vector<QString> expected = stableOrderAfter(before.operations, after.operations);
      ASSERT_TRUE(actual == expected) << where.toStdString() << describeMismatch(after.operations, expected).toStdString();
      ASSERT_LE(after.operations.size(), std::size_t(kOperationJournalCap)) << where.toStdString();

      if (run.restarted) {
        // What was stored comes back in the same order, less what has expired since;
        // keyboard input never reaches the store.
        std::vector<QString> kept;
        for (const QString& id : storedIds(run.storedBeforeRestart)) {
          const UserOperation* op = before.find(id);
          ASSERT_TRUE(op) << where.toStdString() << id.toStdString() << " stored but not in the journal";
          ASSERT_NE(op->source, UserOperationSource::liveKeyboard) << where.toStdString();
          if (isOperationRetained(*op, LocalMicros::now())) kept.push_back(id);
        }
        ASSERT_EQ(actual, kept) << where.toStdString() << "restart";
        continue;
      }
      ASSERT_EQ(run.published - publishedBefore, before == after ? 0 : 1) << where.toStdString();
      const QSet<QString> present(actual.begin(), actual.end());
      for (const UserOperation& old : before.operations) {
        if (present.contains(old.id) || old.id == run.dismissed) continue;
        if (run.expiries && mayHaveExpired(old, LocalMicros::now())) continue;
        // Past the cap only the oldest row goes.
        ASSERT_EQ(after.operations.size(), std::size_t(kOperationJournalCap))
            << where.toStdString() << old.id.toStdString() << " went missing";
        ASSERT_LE(old.updatedAt, after.operations.back().updatedAt)
            << where.toStdString() << old.id.toStdString() << " pushed out ahead of an older row";
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
