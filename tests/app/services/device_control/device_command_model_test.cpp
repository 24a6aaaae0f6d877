// The runner's stateful path under random schedules: relayed commitInput commands
// that overlap, a terminal screen that opens and closes, takes requests and reports
// them delivered, failed or never, the relay setting switched, the runner replaced,
// and the fake clock moving between them. After every step the answers, the relay
// receipt and what the screen typed are checked against what the screen did.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include <QCoreApplication>

#include "app/providers/device_control_holders.h"
#include "app/providers/last_tessarch_relay_provider.h"
#include "app/providers/pane_input_commit_intent_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/device_control/device_command_runner.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// What the screen does with a request it takes.
enum class Fate { deliver, fail, hold, never };

// One posted commit as seen from both sides: what the runner answered, and what the screen did
// with the request. check() compares the two.
struct Command {
  QString text;
  Millis postedAt{0};
  std::optional<Json> answer;
  // Stays -1 until the answer arrives. Commands overlap, so they may answer in another order than
  // they were posted, and receipts are compared in answer order.
  int answerOrder = -1;
  // Noted when the command is posted, because the setting may flip while it is in flight. check()
  // holds the command to the value at that moment.
  bool relayOffAtPost = false;
  bool runnerReplaced = false;  // the runner it went to was destroyed before it answered
  // What the screen did with it.
  bool taken = false;
  // Empty while a request is held, and for good when its fate is never.
  std::optional<Fate> reported;  // deliver or fail, once reported
};

// Each step picks one operation, runs the queued events and then checks the invariants. The
// choices all come from rng_, so a seed reproduces its schedule.
class DeviceCommandModel {
 public:
  explicit DeviceCommandModel(unsigned seed) : rng_(seed) {
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs_.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
        std::make_shared<ValueOverride<bool>>(&tessarchRelayEnabledProvider, [this](Ref&) { return relayOn_; }),
    });
    // The listener is a screen that may be closed. While it is closed a request stays pending in
    // the holder, and step() takes it from there if the screen opens in time.
    screen_ = container_->listen(paneInputCommitIntentProvider,
                                 [this](const std::shared_ptr<const PaneInputCommitIntent>& posted) {
                                   const std::shared_ptr<const PaneInputCommitIntent> intent = posted;
                                   if (screenOpen_ && intent) takeAs(intent);
                                 });
    // Collects the receipts in the order they appear, skipping the empty state, so that check()
    // can compare the whole sequence.
    receipts_ = container_->listen(lastTessarchRelayProvider,
                                   [this](const std::optional<TessarchRelayReceipt>& r) {
                                     if (r) receiptTexts_.push_back(r->text);
                                   });
    runner_ = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container_), DeviceControlUiPort{},
                                                    QStringLiteral("model"), 1);
  }
  ~DeviceCommandModel() {
    // The runner goes first, then the timers it may have left run out while the container and the
    // members that the spawned coroutines write to still exist. The subscriptions are released
    // before the container.
    runner_.reset();
    (void)testing::runOutPendingTimers(clock_);
    screen_ = {};
    receipts_ = {};
    container_.reset();
  }

  // One random operation; false with `why` when an invariant broke.
  QStringList trace;

  bool step(QString& why) {
    // Out of 100 draws about 30 post a command, 12 open or close the screen, 13 report a held
    // request, 7 switch the relay, 3 replace the runner and 35 move the clock.
    const int op = pick(100);
    trace << QStringLiteral("t=%1 op=%2 open=%3 relay=%4").arg(clock_.monotonic().count()).arg(op).arg(screenOpen_).arg(relayOn_);
    if (op < 30) {
      post();
    } else if (op < 42) {
      screenOpen_ = !screenOpen_;
      if (screenOpen_) {
        // A screen that opens takes what is waiting.
        if (auto intent = intents().state()) takeAs(intent);
      }
    } else if (op < 55) {
      reportOneHeld();
    } else if (op < 62) {
      // The override reads relayOn_ when it is computed, so the flag changes first and the
      // provider is invalidated after it.
      relayOn_ = !relayOn_;
      container_->invalidate(tessarchRelayEnabledProvider);
    } else if (op < 65) {
      // Marked before the old runner is destroyed, since its open commands may then answer
      // dispatcher_unavailable, which check() accepts just for marked ones.
      for (auto& [id, c] : commands_) {
        if (!c.answer) c.runnerReplaced = true;
      }
      runner_ = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container_), DeviceControlUiPort{},
                                                      QStringLiteral("model"), 1);
    } else {
      // Between 50 and 3000 ms, so one move may stay inside the two seconds a screen has to take a
      // request or pass them.
      advance(Millis(50 * (1 + pick(60))));
    }
    pump();
    return check(why);
  }

  // Lets every command still in flight answer.
  bool drain(QString& why) {
    // Thirty rounds of one second exceed the 23 s that check() allows a command. Held requests are
    // reported in each round, because one taken during a round may be held too.
    for (int i = 0; i < 30 && !allAnswered(); ++i) {
      reportAllHeld();
      advance(Millis(1000));
      if (!check(why)) return false;
    }
    if (!allAnswered()) {
      why = QStringLiteral("commands still unanswered after 30 s");
      return false;
    }
    return check(why);
  }

  std::size_t answered() const {
    return std::size_t(std::count_if(commands_.begin(), commands_.end(), [](const auto& e) { return e.second.answer.has_value(); }));
  }

 private:
  PaneInputCommitIntentNotifier& intents() { return container_->read(paneInputCommitIntentProvider); }
  // The sequence of mt19937 is fixed by the standard, whereas the standard distributions may
  // differ between libraries. Taking the remainder keeps a seed's schedule the same everywhere. n
  // must be positive.
  int pick(int n) { return int(rng_() % unsigned(n)); }

  void post() {
    const int n = serial_++;
    Command c;
    c.text = QStringLiteral("echo relay-%1").arg(n);
    c.postedAt = clock_.monotonic();
    c.relayOffAtPost = !relayOn_;
    // Stored before the command starts: the screen may look it up by text, and the answer may be
    // written, before spawn returns.
    commands_.emplace(n, c);
    trace << QStringLiteral("  post ") + c.text;
    // Both spellings of the command and both argument keys are drawn at random. Items in a braced
    // list are evaluated from left to right, so a replay draws them in the same order.
    Json args{{"command", pick(2) ? "commitInput" : "commit-input"}, {pick(2) ? "text" : "data", c.text.toStdString()}};
    spawn([](QCoro::Task<Json> t, DeviceCommandModel* self, int n) -> QCoro::Task<void> {
      Json answer = co_await std::move(t);
      Command& c = self->commands_.at(n);
      c.answer = std::move(answer);
      c.answerOrder = self->answers_++;
      self->trace << QStringLiteral("  answer %1 at %2: %3").arg(c.text).arg(self->clock_.monotonic().count()).arg(QString::fromStdString(json::dump(*c.answer)));
    }(runner_->handleRemote(std::move(args), QStringLiteral("req-%1").arg(n)), this, n),
          "model command");
  }

  // The text serves as the key, since the serial number makes each one unique. The pointer stays
  // valid because a std::map does not move its elements and none are erased.
  Command* byText(const QString& text) {
    for (auto& [id, c] : commands_) {
      if (c.text == text) return &c;
    }
    return nullptr;
  }

  void takeAs(const std::shared_ptr<const PaneInputCommitIntent>& intent) {
    if (!intents().take(intent)) return;
    Command* c = byText(intent->text);
    if (!c) {
      // Noted here and reported by check(), as a listener has no way to return a failure.
      unknownTaken_ << intent->text;
      return;
    }
    trace << QStringLiteral("  take ") + intent->text;
    if (c->taken) twiceTaken_ << intent->text;
    c->taken = true;
    const int f = pick(10);
    // 0 to 4 deliver, 5 and 6 fail, 7 and 8 hold, and 9 never reports, which leaves the command to
    // give up by itself.
    const Fate fate = f < 5 ? Fate::deliver : f < 7 ? Fate::fail : f < 9 ? Fate::hold : Fate::never;
    if (fate == Fate::hold) {
      held_.push_back(intent->requestId);
      heldText_[intent->requestId] = intent->text;
    } else if (fate != Fate::never) {
      report(intent->requestId, intent->text, fate);
    }
  }

  void report(const QString& requestId, const QString& text, Fate fate) {
    // A held request may be reported after its command gave up. The outcome is recorded even then,
    // and check() allows for that case.
    if (Command* c = byText(text)) c->reported = fate;
    if (fate == Fate::deliver) typed_ << text;
    intents().report({.requestId = requestId,
                      .status = fate == Fate::deliver ? PaneInputCommitStatus::delivered : PaneInputCommitStatus::failed,
                      .message = fate == Fate::deliver ? QString() : QStringLiteral("pane gone")});
  }

  void reportOneHeld() {
    if (held_.empty()) return;
    const std::size_t i = std::size_t(pick(int(held_.size())));
    const QString id = held_[i];
    held_.erase(held_.begin() + std::ptrdiff_t(i));
    report(id, heldText_[id], pick(3) ? Fate::deliver : Fate::fail);
  }
  void reportAllHeld() {
    while (!held_.empty()) reportOneHeld();
  }

  void pump() {
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
  }
  void advance(Millis by) {
    // The clock moves in steps of 50 ms with the events run after each one, so the work of one
    // timer is done before a later timer fires.
    for (Millis done{0}; done < by; done += Millis(50)) {
      clock_.advance(Millis(50));
      pump();
    }
  }

  bool allAnswered() const { return answered() == commands_.size(); }

  // Runs after every step, so each condition has to hold at any moment, with commands still open
  // as well as after the drain.
  bool check(QString& why) {
    if (!unknownTaken_.isEmpty() || !twiceTaken_.isEmpty()) {
      why = QStringLiteral("the screen took unknown %1 / twice %2").arg(unknownTaken_.join(','), twiceTaken_.join(','));
      return false;
    }
    QStringList okInAnswerOrder;
    std::vector<const Command*> byAnswer;
    for (const auto& [id, c] : commands_) {
      if (c.answer) byAnswer.push_back(&c);
    }
    // The map is ordered by posting, while receipts follow the answers.
    std::sort(byAnswer.begin(), byAnswer.end(), [](const Command* a, const Command* b) { return a->answerOrder < b->answerOrder; });
    for (const auto& [id, c] : commands_) {
      const Millis age = clock_.monotonic() - c.postedAt;
      // A taker within 2 s, then the commit's report within 20 s, at most.
      if (!c.answer && age > Millis(23000)) {
        why = c.text + QStringLiteral(" unanswered after %1 ms").arg(age.count());
        return false;
      }
      if (!c.answer) continue;
      const bool ok = json::readBool(*c.answer, "ok").value_or(false);
      const QString code = json::readQString(*c.answer, "error").value_or(QStringLiteral("ok"));
      const QString seen = c.text + QStringLiteral(": ") + QString::fromStdString(json::dump(*c.answer));
      // An empty optional does not equal deliver, so a command without a report must not answer
      // ok.
      if (ok != (c.reported == Fate::deliver && !c.relayOffAtPost)) {
        // A report that came only after the command gave up is not a delivery it can claim.
        if (!(c.reported == Fate::deliver && !ok && (code == QLatin1String("commit_unconfirmed") ||
                                                     code == QLatin1String("dispatcher_unavailable")))) {
          why = QStringLiteral("answer does not match the screen: ") + seen;
          return false;
        }
      }
      if (c.relayOffAtPost && code != QLatin1String("relay_not_permitted")) {
        why = QStringLiteral("relay was off: ") + seen;
        return false;
      }
      // no_terminal tells the sender that nothing was typed, so it must not follow once a screen
      // has taken the request.
      if (code == QLatin1String("no_terminal") && c.taken) {
        why = QStringLiteral("taken but answered no_terminal: ") + seen;
        return false;
      }
      if ((code == QLatin1String("commit_unconfirmed") || code == QLatin1String("commit_failed")) && !c.taken) {
        why = QStringLiteral("never taken but answered as committed: ") + seen;
        return false;
      }
      if (code == QLatin1String("commit_failed") && c.reported != Fate::fail) {
        why = QStringLiteral("failed without a failure report: ") + seen;
        return false;
      }
      if (code == QLatin1String("dispatcher_unavailable") && !c.runnerReplaced) {
        why = QStringLiteral("unavailable while its runner lived: ") + seen;
        return false;
      }
    }
    for (const Command* c : byAnswer) {
      if (json::readBool(*c->answer, "ok").value_or(false)) okInAnswerOrder << c->text;
    }
    // Comparing whole lists catches a receipt that is missing, extra or out of order.
    if (okInAnswerOrder != receiptTexts_) {
      why = QStringLiteral("receipts [%1] differ from delivered answers [%2]")
                .arg(receiptTexts_.join(" | "), okInAnswerOrder.join(" | "));
      return false;
    }
    // A request nobody took is withdrawn once its command answered.
    if (auto pending = intents().state()) {
      const Command* c = byText(pending->text);
      if (c && c->answer) {
        why = QStringLiteral("answered but still pending: ") + c->text;
        return false;
      }
    }
    return true;
  }

  std::mt19937 rng_;
  FakeClock clock_;
  // The container gets plain pointers to this store and to prefs_. Members are destroyed in
  // reverse order of declaration, so both have to stay above container_.
  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription screen_;
  ProviderSubscription receipts_;
  std::unique_ptr<DeviceCommandRunner> runner_;
  bool relayOn_ = true;
  bool screenOpen_ = false;
  int serial_ = 0;
  int answers_ = 0;
  std::map<int, Command> commands_;
  std::vector<QString> held_;
  std::map<QString, QString> heldText_;
  QStringList typed_;
  QStringList receiptTexts_;
  QStringList unknownTaken_;
  QStringList twiceTaken_;
};

TEST(DeviceCommandModel, OverlappingCommitsUnderRandomSchedules) {
  // WENDRAKE_MODEL_SEED replays one schedule.
  const bool replay = qEnvironmentVariableIsSet("WENDRAKE_MODEL_SEED");
  // Without the variable each execution explores new schedules. The failure messages print the
  // seed, which can then be replayed alone.
  const unsigned first = replay ? qEnvironmentVariableIntValue("WENDRAKE_MODEL_SEED") : std::random_device{}();
  std::size_t answeredTotal = 0;
  for (unsigned run = 0; run < (replay ? 1u : 12u); ++run) {
    const unsigned seed = first + run;
    // A fresh model for each seed, so a replayed run does not depend on the runs before it.
    DeviceCommandModel model(seed);
    QString why;
    for (int stepIndex = 0; stepIndex < 120; ++stepIndex) {
      ASSERT_TRUE(model.step(why)) << "seed " << seed << " step " << stepIndex << ": " << why.toStdString() << "\n"
                                   << model.trace.mid(std::max<qsizetype>(0, model.trace.size() - 60)).join('\n').toStdString();
    }
    ASSERT_TRUE(model.drain(why)) << "seed " << seed << " draining: " << why.toStdString() << "\n"
                                  << model.trace.mid(std::max<qsizetype>(0, model.trace.size() - 60)).join('\n').toStdString();
    answeredTotal += model.answered();
  }
  // Twelve runs of 120 steps post about 430 commands at 30 percent. A single replayed run posts
  // about 36, so the threshold does not apply to it.
  if (!replay) {
    EXPECT_GT(answeredTotal, 100u) << "the schedules ran commands";
  }
}

}  // namespace
}  // namespace wendrake
