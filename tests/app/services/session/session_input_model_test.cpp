// Random schedules over the whole keystroke path: typing on two machines, machine
// switches, socket drops, acknowledgements held past the wait, refused re-Auth, a
// second route to the same daemon, Clear, the purge, reloads of the stored queue and restarts from the
// stored files. After every step the daemons' ledgers are checked: each machine
// receives only keys typed for it, in the order typed, each once, and nothing typed
// before a Clear or purge arrives after it; every delivery sent again goes under the
// sequence number it first had; at the end every key has arrived or its operation
// failed visibly. A failing run names its seed.
//
// WENDRAKE_INPUT_MODEL_SEEDS (default 200, the suite's run), WENDRAKE_INPUT_MODEL_FIRST_SEED
// (default 1) and WENDRAKE_INPUT_MODEL_STEPS (default 2000) choose the runs: 10000 seeds
// for the long run (in an optimised build), one seed and many steps for a long
// schedule. Each of the eight chunks takes every eighth seed and runs as a test shard
// of its own.
#include <gtest/gtest.h>

#include <random>

#include <QCoreApplication>
#include <QHash>

#include "tests/app/services/session/input_integrity_fixture.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

int modelSetting(const char* name, int fallback) {
  const QByteArray value = qgetenv(name);
  bool ok = false;
  const int n = value.toInt(&ok);
  return ok && n > 0 ? n : fallback;
}

constexpr int kModelChunks = 8;

struct ModelKey {
  QString conn;
  QString op;
  testing::Outcome<SendResult> result;
  bool arrived = false;
  bool failed = false;  // its operation was seen failed or cancelled
  bool clearedBefore = false;
  bool purged = false;  // the account's data went with the purge
  // Typed before a Clear or purge of its machine and not waiting in the queue then:
  // it may have been on the wire already.
  bool mayArriveAfterClear = false;
  // Discarded by a Clear when the journal had no row for it any more: with more than
  // 200 keys waiting, the journal's cap pushes out the rows of the oldest, so the
  // cancellation has nothing to show.
  bool discardedUnseen = false;
};

class InputModel : public testing::InputIntegrityFixture, public ::testing::WithParamInterface<int> {
 protected:
  // One schedule; false (with the failure recorded) at the first broken invariant.
  bool runSeed(unsigned seed, int steps) {
    resetWorld();
    std::mt19937 rng(seed);
    auto roll = [&](int below) { return int(rng() % unsigned(below)); };
    current = QStringLiteral("A");
    port.attachDaemon(current);
    (void)connectLink(current);
    for (int step = 0; step < steps; ++step) {
      const int r = roll(1000);
      if (r < 560) {
        typeKey(roll(5) == 0);
      } else if (r < 760) {
        static constexpr int kSpans[] = {5, 50, 200, 700, 2100};
        clock.advance(Millis(kSpans[roll(5)]));
      } else if (r < 790) {
        daemonOf(current).setInputAcks(peers::DaemonInputAckScript{.delay = Millis(2500)});
      } else if (r < 820) {
        daemonOf(current).setInputAcks(peers::DaemonInputAckScript{});
      } else if (r < 835) {
        daemonOf(current).abortAll();
      } else if (r < 865) {
        if (client->state() == DaemonConnectionState::disconnected) {
          if (roll(3) == 0) {
            daemonOf(current).queueAuthResults({peers::DaemonAuthResult{.kind = peers::DaemonAuthResult::Kind::refuse}});
          }
          (void)connectLink(current);
        }
      } else if (r < 880) {
        current = current == QStringLiteral("A") ? QStringLiteral("B") : QStringLiteral("A");
        visit(current);
      } else if (r < 905) {
        // The other route to the same daemon (its second address), as a fallback
        // through the hub's proxy reaches it.
        viaSecond = !viaSecond;
        if (client->state() != DaemonConnectionState::disconnected) disconnect();
        (void)connectLink(current);
      } else if (r < 920) {
        (void)start(delivery->loadQueueFromStorage(current));
      } else if (r < 928) {
        markCleared({current});
        delivery->clearInputQueue();
      } else if (r < 931) {
        // As the account change does: the shared client's own unacknowledged
        // copies go with the queue.
        markCleared({QStringLiteral("A"), QStringLiteral("B")}, true);
        delivery->forgetAllForPurge();
        store->purge();
        client->forgetAccountData();
      } else if (r < 940) {
        restart();
      }
      pump();
      if (!checkLedgers(seed, step)) return false;
      dismissDone();
    }
    return settleAndCheck(seed);
  }

  void resetWorld() {
    delivery.reset();
    if (client->state() != DaemonConnectionState::disconnected) disconnect();
    (void)testing::runOutPendingTimers(clock, Millis(10000));
    for (peers::TestDaemon* d : {&daemon, &daemonB}) {
      d->setInputAcks(peers::DaemonInputAckScript{});
      d->queueAuthResults({});
    }
    store->purge();
    journalWatch.cancel();
    journal = std::make_unique<OperationJournalNotifier>(*prefs, [this] { return QStringLiteral("op%1").arg(++opCount); });
    keyOfOp.clear();
    journalWatch = journal->addListener([this] {
      for (const UserOperation& op : journal->state().operations) {
        if (op.status != UserOperationStatus::failed && op.status != UserOperationStatus::cancelled) continue;
        if (const auto it = keyOfOp.constFind(op.id); it != keyOfOp.cend()) keys[*it].failed = true;
      }
    });
    makeDelivery();
    ledger.clear();
    open.clear();
    checked.clear();
    lastArrived.clear();
    keys.clear();
    viaSecond = false;
    port.state = SessionState{};
  }

  void typeKey(bool toPane) {
    const int index = int(keys.size());
    const QString text = QString::number(index) + u';';
    keys.push_back(ModelKey{.conn = current, .op = accept(current, text)});
    // Known before the send starts: it may fail at once.
    ModelKey& key = keys.back();
    keyOfOp.insert(key.op, std::size_t(index));
    key.result = toPane ? start(delivery->sendKeyDataToPane(QStringLiteral("%1"), text, {.operationId = key.op}))
                        : type(text, key.op);
    open.push_back(std::size_t(index));
  }

  // A key is done once it arrived, was refused, or its operation failed or was
  // cancelled. Its journal row is then dismissed, as the journal keeps only the newest
  // rows and would otherwise push out the rows of keys still waiting.
  void dismissDone() {
    std::erase_if(open, [&](std::size_t i) {
      const ModelKey& key = keys[i];
      const bool done = key.arrived || key.failed || (key.result->has_value() && **key.result == SendResult::dropped);
      if (done) journal->dismiss(key.op);
      return done;
    });
  }

  // The session setup of a machine reads its stored queue before anything is typed.
  void visit(const QString& conn) {
    (void)switchTo(conn);
    auto loaded = start(delivery->loadQueueFromStorage(conn));
    (void)waitFor([&] { return *loaded; });
  }

  void markCleared(const QStringList& conns, bool purged = false) {
    QSet<QString> queued;
    for (const QueuedInput& item : delivery->queue().items()) queued.insert(item.data);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ModelKey& key = keys[i];
      if (!conns.contains(key.conn) || key.arrived) continue;
      key.mayArriveAfterClear = !queued.contains(QString::number(i) + u';');
      key.clearedBefore = true;
      if (!key.failed && !journal->state().find(key.op)) key.discardedUnseen = true;
      key.purged = key.purged || purged;
    }
  }

  void restart() {
    makeDelivery();
    auto loaded = start(delivery->loadQueueFromStorage(current));
    (void)waitFor([&] { return *loaded; });
  }

  static void pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  bool fail(unsigned seed, int step, const QString& why) {
    ADD_FAILURE() << "seed " << seed << " step " << step << ": " << why.toStdString()
                  << " (rerun with WENDRAKE_INPUT_MODEL_FIRST_SEED=" << seed << " WENDRAKE_INPUT_MODEL_SEEDS=1)";
    return false;
  }

  bool checkLedgers(unsigned seed, int step) {
    // A daemon that de-duplicates by sequence number must see a re-sent delivery
    // under the number it first came with (the one client lives across the seeds).
    for (const peers::TestDaemon* d : {&daemon, &daemonB}) {
      const std::vector<peers::DaemonMessage>& messages = d->messages();
      for (std::size_t& at = wireChecked[d]; at < messages.size(); ++at) {
        const Json& m = messages[at].map;
        if (messages[at].type() != u"Input") continue;
        const std::string id = m.value("delivery_id", std::string());
        if (id.empty()) continue;
        const Json seq = m.value("client_seq", Json(0));
        const auto [first, fresh] = seqOfDelivery.try_emplace({d, id}, seq);
        if (!fresh && first->second != seq) {
          return fail(seed, step,
                      QStringLiteral("delivery %1 sent again as client_seq %2, first as %3")
                          .arg(QString::fromStdString(id), QString::fromStdString(json::dump(seq)),
                               QString::fromStdString(json::dump(first->second))));
        }
      }
    }
    for (auto& [conn, texts] : ledger) {
      for (qsizetype& at = checked[conn]; at < texts.size(); ++at) {
        const QString& text = texts[at];
        bool ok = false;
        const int index = text.chopped(1).toInt(&ok);
        if (!ok || index < 0 || index >= int(keys.size())) return fail(seed, step, "unknown text " + text);
        ModelKey& key = keys[std::size_t(index)];
        if (key.conn != conn) return fail(seed, step, text + " typed for " + key.conn + " arrived on " + conn);
        const auto last = lastArrived.find(conn);
        if (last != lastArrived.end() && index <= last->second) {
          return fail(seed, step, text + " arrived on " + conn + " after key " + QString::number(last->second));
        }
        if (key.clearedBefore && !key.mayArriveAfterClear) {
          return fail(seed, step, text + " was discarded and still arrived on " + conn);
        }
        lastArrived[conn] = index;
        key.arrived = true;
      }
    }
    return true;
  }

  // Every fault lifted, each machine visited until its queue is empty, then every key
  // arrived or failed visibly.
  bool settleAndCheck(unsigned seed) {
    for (peers::TestDaemon* d : {&daemon, &daemonB}) {
      d->setInputAcks(peers::DaemonInputAckScript{});
      d->queueAuthResults({});
    }
    for (const QString& conn : {current, QStringLiteral("A"), QStringLiteral("B")}) {
      visit(conn);
      for (int i = 0; i < 1200 && (delivery->queue().hasConnection(conn) || delivery->isLineBusy(conn)); ++i) {
        clock.advance(Millis(50));
        pump();
      }
      if (!checkLedgers(seed, -1)) return false;
    }
    for (int i = 0; i < 200; ++i) {
      clock.advance(Millis(50));
      pump();
    }
    if (!checkLedgers(seed, -1)) return false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const ModelKey& key = keys[i];
      if (key.arrived || key.purged) continue;
      const QString name = QString::number(i) + QStringLiteral("; for ") + key.conn;
      if (!key.result->has_value()) return fail(seed, -1, name + " never settled");
      if (**key.result == SendResult::dropped || key.failed || key.discardedUnseen) continue;
      const std::optional<UserOperationStatus> status = statusOf(key.op);
      const QString seen = status ? QStringLiteral("operation %1").arg(int(*status)) : QStringLiteral("row gone");
      return fail(seed, -1, name + " neither arrived nor failed (" + sendResultText(**key.result) + ", " + seen + ")");
    }
    return true;
  }

  void SetUp() override {
    InputIntegrityFixture::SetUp();
    for (peers::TestDaemon* d : {&daemon, &daemonB}) ASSERT_NE(d->listenSecond(), 0);
    secondRoute = [this](const QString& conn) { return viaSecond ? daemonOf(conn).secondUrl() : QString(); };
  }

  QString current;
  bool viaSecond = false;
  std::vector<ModelKey> keys;
  std::vector<std::size_t> open;  // keys not done yet
  QHash<QString, std::size_t> keyOfOp;  // the key of each operation
  Subscription journalWatch;
  std::map<QString, qsizetype> checked;
  std::map<QString, int> lastArrived;
  std::map<const peers::TestDaemon*, std::size_t> wireChecked;
  std::map<std::pair<const peers::TestDaemon*, std::string>, Json> seqOfDelivery;
};

TEST_P(InputModel, EveryKeyReachesItsOwnMachineOnceInOrder) {
  const int seeds = modelSetting("WENDRAKE_INPUT_MODEL_SEEDS", 200);
  const int first = modelSetting("WENDRAKE_INPUT_MODEL_FIRST_SEED", 1);
  const int steps = modelSetting("WENDRAKE_INPUT_MODEL_STEPS", 2000);
  for (int seed = first + GetParam(); seed < first + seeds; seed += kModelChunks) {
    if (!runSeed(unsigned(seed), steps)) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, InputModel, ::testing::Range(0, kModelChunks));

}  // namespace
}  // namespace wendrake
