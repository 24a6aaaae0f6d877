// commitInput: text committed into the current pane through the open terminal
// screen's own commit path. The command waits for a screen to take the request and
// for that screen's commit to finish, and answers ok only when the text was
// delivered; without a screen the request is withdrawn and nothing is committed.
#include <memory>
#include <vector>

#include "app/services/device_control/device_command_runner.h"
#include "app/services/device_control/pane_input_commit_intent.h"
#include "runtime/async/await_within.h"
#include "runtime/async/completer.h"

namespace wendrake {

namespace {

struct CommitWait {
  QString requestId;
  // Taken or reported before the id was known (a screen may take it inside request()).
  std::vector<QString> earlyTaken;
  std::vector<PaneInputCommitOutcome> early;
  Completer<bool> taken;
  Completer<PaneInputCommitOutcome> outcome;

  void offerTaken(const QString& id) {
    if (requestId.isEmpty()) {
      earlyTaken.push_back(id);
      return;
    }
    if (id == requestId) taken.complete(true);
  }
  void offer(const PaneInputCommitOutcome& o) {
    if (requestId.isEmpty()) {
      early.push_back(o);
      return;
    }
    if (o.requestId != requestId) return;
    taken.complete(true);
    outcome.complete(o);
  }
};

QString commitStatusName(PaneInputCommitStatus status) {
  switch (status) {
    case PaneInputCommitStatus::delivered: return QStringLiteral("delivered");
    case PaneInputCommitStatus::queued: return QStringLiteral("queued");
    case PaneInputCommitStatus::unconfirmed: return QStringLiteral("unconfirmed");
    case PaneInputCommitStatus::failed: return QStringLiteral("failed");
  }
  return QStringLiteral("failed");
}

}  // namespace

QCoro::Task<Json> DeviceCommandRunner::_commitInput(Json args) {
  const std::optional<QString> text = _stringArg(args, {"text", "data", "input"});
  if (!text) co_return _err(QStringLiteral("missing_text"), QStringLiteral("commit-input requires text"));
  const bool pressEnter = _boolArg(args, {"enter", "return", "newline"}, true);
  const AliveToken alive = alive_.token();

  PaneInputCommitIntentNotifier& intents = holders_.paneInputCommits();
  auto wait = std::make_shared<CommitWait>();
  std::weak_ptr<CommitWait> weak = wait;
  const Subscription outcomes = intents.outcomes().listen([weak](const PaneInputCommitOutcome& o) {
    if (auto w = weak.lock()) w->offer(o);
  });
  const Subscription takes = intents.takenIds().listen([weak](const QString& taken) {
    if (auto w = weak.lock()) w->offerTaken(taken);
  });
  const QString id = intents.request(*text, pressEnter);
  wait->requestId = id;
  for (const QString& taken : std::exchange(wait->earlyTaken, {})) wait->offerTaken(taken);
  for (const PaneInputCommitOutcome& o : std::exchange(wait->early, {})) wait->offer(o);
  auto pending = [&intents, id] { return intents.state() && intents.state()->requestId == id; };

  // Only a screen's take counts: a later request in this one's place leaves it untaken.
  const std::optional<bool> taken = co_await awaitWithin(wait->taken.future(), kCommitTakerWait);
  if (!alive) {
    // The intent holder outlives the runner: the untaken request must not be typed later.
    if (pending()) intents.clear();
    co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  }
  if (!taken) {
    // Withdrawn, so a screen that opens later does not type it unasked.
    if (pending()) intents.clear();
    co_return _err(QStringLiteral("no_terminal"), QStringLiteral("no terminal screen took the input"));
  }
  const std::optional<PaneInputCommitOutcome> outcome = co_await awaitWithin(wait->outcome.future(), kCommitOutcomeWait);
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  if (!outcome) {
    co_return _err(QStringLiteral("commit_unconfirmed"), QStringLiteral("the terminal screen did not report the commit"));
  }
  if (outcome->status != PaneInputCommitStatus::delivered) {
    co_return _err(QStringLiteral("commit_failed"),
                   outcome->message.isEmpty() ? QStringLiteral("the input was not delivered") : outcome->message,
                   Json{{"status", commitStatusName(outcome->status).toStdString()}});
  }
  co_return _ok(Json{{"committed", text->toStdString()}, {"enter", pressEnter}, {"via", "screen"}});
}

}  // namespace wendrake
