// The commit of composed text into a pane, the send primitive, and the two steps
// before every send (leave copy mode, scroll to the bottom).
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_input_routing.h"

#include <algorithm>
#include <exception>

#include "app/models/mesh_state.h"
#include "app/providers/asr_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_confirmation_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/pane_input_commit_intent_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/session_capabilities_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/operations/operation_confirmation_notifier.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_command_history.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/voice/asr_notifier.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace terminal_input_commit_detail {

QCoro::Task<void> addToCommandHistoryOf(PreferenceStore* prefs, QString text, QString paneKey) {
  if (!prefs) co_return;
  TerminalCommandHistory history(*prefs);
  auto task = history.add(std::move(text), std::move(paneKey));
  co_await std::move(task);
}

PaneInputCommitOutcome commitOutcomeOf(const QString& requestId, const InputCommitResult& result) {
  PaneInputCommitStatus status = PaneInputCommitStatus::failed;
  switch (result.status) {
    case InputCommitStatus::noop:
    case InputCommitStatus::confirmed: status = PaneInputCommitStatus::delivered; break;
    case InputCommitStatus::queued: status = PaneInputCommitStatus::queued; break;
    case InputCommitStatus::uncertain: status = PaneInputCommitStatus::unconfirmed; break;
    case InputCommitStatus::failed: status = PaneInputCommitStatus::failed; break;
  }
  return {.requestId = requestId, .status = status, .message = result.message};
}

// The commit runs on; its outcome goes back to whoever posted the intent.
QCoro::Task<void> commitIntentAndReport(QCoro::Task<InputCommitResult> commit, PaneInputCommitIntentNotifier* intents,
                                        QString requestId) {
  InputCommitResult result = InputCommitResult::failed(QStringLiteral("Input delivery failed"));
  try {
    result = co_await std::move(commit);
  } catch (const std::exception& e) {
    result = InputCommitResult::failed(QString::fromUtf8(e.what()));
  }
  intents->report(commitOutcomeOf(requestId, result));
}

}  // namespace terminal_input_commit_detail

namespace tic = terminal_input_commit_detail;

QString bracketedPasteText(const QString& text) {
  static const QString start = QStringLiteral("\x1b[200~");
  static const QString end = QStringLiteral("\x1b[201~");
  QString inner = text;
  // Taking one out can join the pieces of another around it.
  while (inner.contains(start) || inner.contains(end)) {
    inner.remove(start);
    inner.remove(end);
  }
  return start + inner + end;
}

bool TerminalInputCommit::inputCapabilityUsable() const {
  if (!screen_.container_) return false;
  const CapabilityState s = screen_.container_->read(sessionCapabilitiesProvider).input.state;
  return s == CapabilityState::ready || s == CapabilityState::degraded;
}

void TerminalInputCommit::addToCommandHistory(const QString& text, const QString& paneKey) {
  if (!screen_.container_) return;
  spawn(tic::addToCommandHistoryOf(screen_.container_->read(preferenceStoreProvider), text, paneKey),
        "terminal.command_history");
}

QString inputCommitStatusName(InputCommitStatus status) {
  switch (status) {
    case InputCommitStatus::noop: return QStringLiteral("noop");
    case InputCommitStatus::confirmed: return QStringLiteral("confirmed");
    case InputCommitStatus::queued: return QStringLiteral("queued");
    case InputCommitStatus::uncertain: return QStringLiteral("uncertain");
    case InputCommitStatus::failed: return QStringLiteral("failed");
  }
  return QStringLiteral("noop");
}

InputCommitResult InputCommitResult::queued() {
  return {InputCommitStatus::queued, QStringLiteral("Queued \u2014 will send when input is available"),
          QStringLiteral("termInputQueued")};
}

InputCommitResult InputCommitResult::queuedAfterUpload() {
  return {InputCommitStatus::queued, QStringLiteral("Queued \u2014 will send after upload finishes"),
          QStringLiteral("termInputQueuedAfterUpload")};
}

InputCommitResult InputCommitResult::uncertain() {
  return {InputCommitStatus::uncertain, QStringLiteral("Pending \u2014 delivery needs confirmation"),
          QStringLiteral("termInputPending")};
}

TerminalInputSends sessionInputSends(ProviderContainer& container) {
  ProviderContainer* c = &container;
  TerminalInputSends s;
  s.sendKeyDataToPane = [c](QString pane, QString data, QString conn, std::optional<QString> op, bool paste) {
    return c->read(sessionServiceProvider).sendKeyDataToPane(pane, data, conn, op, paste);
  };
  s.sendKeyData = [c](QString data, std::optional<QString> op) {
    return c->read(sessionServiceProvider).sendKeyData(data, op);
  };
  s.sendLiteral = [c](QString text, std::optional<QString> op) {
    return c->read(sessionServiceProvider).sendKey(text, true, op);
  };
  s.sendCarriageReturn = [c](std::optional<QString> pane, std::optional<QString> op) {
    SessionServiceNotifier& session = c->read(sessionServiceProvider);
    return pane ? session.sendCarriageReturnToPane(*pane, op) : session.sendCarriageReturn(op);
  };
  s.sendSpecialKey = [c](std::optional<QString> pane, QString key) {
    SessionServiceNotifier& session = c->read(sessionServiceProvider);
    return pane ? session.sendSpecialKeyToPane(*pane, key) : session.sendSpecialKey(key);
  };
  s.removeQueuedOperation = [c](QString id) { return c->read(sessionServiceProvider).removeQueuedOperation(id); };
  s.hasQueuedOperation = [c](const QString& id) { return c->read(sessionServiceProvider).hasQueuedOperation(id); };
  return s;
}

Provider<TerminalInputSends> terminalInputSendsProvider(
    "terminalInputSends", [](Ref& ref) { return sessionInputSends(ref.container()); }, Lifetime::keepAlive);

TerminalInputCommit::TerminalInputCommit(TerminalScreenState& screen) : screen_(screen) {}

TerminalInputCommit::~TerminalInputCommit() = default;

void TerminalInputCommit::listenForScreen() {
  if (!screen_.container_) return;
  ProviderContainer& c = *screen_.container_;
  const AliveToken alive = alive_.token();
  // An intent with a target is for the screen attached to that pane, one without for
  // the presented screen. A presented screen takes it at once; a hidden one attached
  // to the target only on the next turn, if no presented screen took it meanwhile.
  auto takeIntent = [this, alive](const std::shared_ptr<const PaneInputCommitIntent>& intent) {
    if (!alive || !screen_._refUsable() || !screen_.mounted()) return;
    PaneInputCommitIntentNotifier& intents = screen_.container_->read(paneInputCommitIntentProvider);
    if (!intents.take(intent)) return;
    InputCommitOptions options;
    if (intent->target) options.targetPaneId = intent->target->paneId;
    spawn(tic::commitIntentAndReport(
              _commitTerminalInput(intent->text, screen_._currentPaneKey(), intent->pressEnter, options), &intents,
              intent->requestId),
          "terminal.commit_intent");
  };
  screen_.providerSubs_.push_back(c.listen(
      paneInputCommitIntentProvider,
      [this, alive, takeIntent](const std::shared_ptr<const PaneInputCommitIntent>& intent) {
        if (!alive || !intent || !screen_._refUsable() || !screen_.mounted()) return;
        const bool presented = screen_.isPresentationActive();
        if (const std::optional<PaneInputCommitTarget>& target = intent->target) {
          const bool attached = screen_.params_.connectionId == target->connectionId &&
                                screen_._attachedPaneId() == std::optional<QString>(target->paneId);
          if (!attached) return;
          if (!presented) {
            // `intent` is the holder's state, which taking replaces: hold our own pointer.
            scheduleMicrotask([takeIntent, held = intent] { takeIntent(held); });
            return;
          }
        } else if (!presented) {
          return;
        }
        const std::shared_ptr<const PaneInputCommitIntent> held = intent;
        takeIntent(held);
      }));
  // Deliveries run on a later turn: the journal is still publishing when it calls back.
  auto deliverSoon = [this, alive] {
    scheduleMicrotask([this, alive] {
      if (alive && screen_._refUsable() && screen_.mounted()) spawn(_deliverNextVoiceSubmitForPane(), "terminal.voice_submit");
    });
  };
  screen_.providerSubs_.push_back(c.listen(operationJournalProvider, [deliverSoon](const OperationJournalState&) {
    deliverSoon();
  }));
  auto lastVoice = std::make_shared<AsrState>(c.read(asrProvider).state());
  screen_.providerSubs_.push_back(c.listen(asrProvider, [this, alive, lastVoice, deliverSoon](const AsrState& next) {
    const AsrState previous = std::exchange(*lastVoice, next);
    if (!alive || !screen_._refUsable() || !screen_.mounted()) return;
    if (!next.pendingSubmitOperationId || next.submission != SubmissionState::delivering) return;
    if (previous.pendingSubmitOperationId == next.pendingSubmitOperationId && previous.submission == next.submission) {
      return;
    }
    deliverSoon();
  }));
}

void TerminalInputCommit::requestSnapshot(const QString& reason) {
  if (!screen_.container_) return;
  spawn(screen_.container_->read(terminalPollingProvider).requestSnapshot(reason), "terminal.input_snapshot");
}

QCoro::Task<TerminalInputCommit::JournalledSend> TerminalInputCommit::_sendJournalledText(
    QString text, bool pressEnter, std::optional<QString> paneId, bool allowBracketedPaste, QString operationId) {
  const AliveToken alive = alive_.token();
  JournalledSend out;
  try {
    auto leave = screen_.inputRouting().leaveTmuxCopyModeBeforeTerminalInput();
    co_await std::move(leave);
    if (!alive) {
      out.screenGone = true;
      co_return out;
    }
    screen_.inputRouting().scrollToBottomOnInput();
    auto send = _sendMultilineText(std::move(text), pressEnter, std::move(paneId), allowBracketedPaste,
                                   std::move(operationId));
    out.sent = co_await std::move(send);
  } catch (const std::exception& e) {
    out.error = QString::fromUtf8(e.what());
  } catch (...) {
    out.error = QStringLiteral("Input delivery failed");
  }
  out.screenGone = !alive;
  co_return out;
}

InputCommitResult TerminalInputCommit::_commitResultForExistingOperation(const UserOperation& op) {
  switch (op.status) {
    case UserOperationStatus::confirmed: return InputCommitResult::confirmed();
    case UserOperationStatus::queued: return InputCommitResult::queued();
    case UserOperationStatus::failed:
      return InputCommitResult::failed(op.statusDetail && !op.statusDetail->isEmpty() ? *op.statusDetail
                                                                                     : QStringLiteral("Input delivery failed"));
    case UserOperationStatus::accepted:
    case UserOperationStatus::sending:
    case UserOperationStatus::sentUnconfirmed:
    case UserOperationStatus::uncertain: return InputCommitResult::uncertain();
    case UserOperationStatus::draft:
    case UserOperationStatus::blocked:
    case UserOperationStatus::cancelled: return InputCommitResult::noop();
  }
  return InputCommitResult::noop();
}

QCoro::Task<InputCommitResult> TerminalInputCommit::_commitTerminalInput(QString text, QString paneKey,
                                                                         bool pressEnter, InputCommitOptions options) {
  if (!screen_.container_) co_return InputCommitResult::noop();
  ProviderContainer& c = *screen_.container_;
  const AliveToken alive = alive_.token();
  OperationJournalNotifier& journal = c.read(operationJournalProvider);
  const QString connectionId = screen_.params_.connectionId;

  if (text.isEmpty() && !pressEnter) {
    if (options.inputIntentId) journal.markConfirmed(*options.inputIntentId);
    co_return InputCommitResult::noop();
  }

  // A refused commit keeps its text: the composer has already let it go.
  auto refuse = [&](const QString& message) {
    if (options.clearDraft && !text.isEmpty()) _saveCommandDraft(paneKey, text);
    return InputCommitResult::failed(message);
  };

  if (screen_._isCurrentPaneDesktopTakeoverBlocked()) {
    screen_._diag(QStringLiteral("input_suppressed_desktop_takeover"),
                  Json{{"kind", "committed-text"},
                       {"pane", json::toStd(screen_._desktopTakeoverBlockedPaneId.value_or(QString()))}});
    co_return refuse(QStringLiteral("Press Esc to take control before sending text"));
  }

  if (options.inputIntentId) {
    if (const auto existing = journal.state().terminalCommitForInputIntent(*options.inputIntentId)) {
      consoleLog(u"terminal.input",
                 QStringLiteral("duplicate_commit_ignored ") +
                     QString::fromStdString(json::dump(
                         Json{{"operation_id", json::toStd(existing->id)},
                              {"input_intent_id", json::toStd(*options.inputIntentId)},
                              {"status", json::toStd(userOperationStatusName(existing->status))},
                              {"source", json::toStd(userOperationSourceName(options.source))},
                              {"pane_id", json::toStd(screen_._attachedPaneId().value_or(QString()))}})),
                 LogLevel::warn);
      co_return _commitResultForExistingOperation(*existing);
    }
  }

  std::optional<QString> target = options.targetPaneId;
  if (!target) target = screen_._focusedPaneId();
  if (!target) target = screen_._attachedPaneId();

  if (target && !target->isEmpty()) {
    if (const MachineState* m = c.state(meshStateProvider).machine(connectionId)) {
      const QList<MeshPane> panes = m->allPanes();
      const bool known = std::any_of(panes.begin(), panes.end(), [&](const MeshPane& p) { return p.pane.id == *target; });
      if (!panes.isEmpty() && !known) {
        screen_._diag(QStringLiteral("input_target_gone"),
                      Json{{"pane", json::toStd(*target)}, {"chars", text.size()}});
        co_return refuse(QStringLiteral("That pane is gone \u2014 ") + *target + QStringLiteral(" is no longer open"));
      }
    }
  }

  if (options.kind != UserOperationKind::pastePath) {
    if (const auto barrier = _activeInputBarrierForPane(target, paneKey)) {
      co_return _deferTerminalInputBehindUpload(options.inputIntentId, target, paneKey, pressEnter, text, barrier->id);
    }
  }

  AsrNotifier& asr = c.read(asrProvider);
  std::optional<QString> voiceParent;
  if (options.source == UserOperationSource::asrDialog || options.source == UserOperationSource::asrQuick) {
    voiceParent = asr.activeCaptureOperationId();
  }

  TerminalTextOptions journalOptions;
  journalOptions.kind = options.kind;
  journalOptions.parentId = voiceParent;
  journalOptions.inputIntentId = options.inputIntentId;
  const UserOperation op =
      journal.acceptTerminalText(connectionId, target, paneKey, pressEnter, options.source, text, journalOptions);

  if (target && !target->isEmpty()) {
    SessionRecorder::instance().emit(InputCommitEvent(Clock::current().wallMicros(), text, *target,
                                                      userOperationSourceName(options.source), pressEnter, paneKey,
                                                      connectionId, options.inputIntentId.value_or(op.id)));
    addToCommandHistory(text, paneKey);
    if (options.source == UserOperationSource::asrDialog) {
      asr.emitSent(text, QStringLiteral("dialog"), *target, paneKey, connectionId);
    }
  }

  if (options.inputIntentId) {
    journal.linkChild(*options.inputIntentId, op.id);
    journal.markConfirmed(*options.inputIntentId);
  }

  const TerminalInputSends& sends = c.read(terminalInputSendsProvider);
  const QStringList superseded = journal.supersedeOlderInputIntents(connectionId, target, paneKey, op.id);
  for (const QString& id : superseded) {
    auto removal = sends.removeQueuedOperation(id);
    co_await std::move(removal);
    if (!alive) co_return InputCommitResult::noop();
    c.read(asrProvider).abandonInputIntent(id);
  }

  if (voiceParent) c.read(asrProvider).attachTranscriptOperation(text, op.id);
  if (options.clearDraft) _saveCommandDraft(paneKey, QString());

  const bool usableBefore = inputCapabilityUsable();
  c.read(operationJournalProvider).markSending(op.id);

  const bool isPath = options.kind == UserOperationKind::pastePath;
  const QString queuedDetail = isPath ? QStringLiteral("Upload complete; waiting to paste path")
                                      : QStringLiteral("Waiting for terminal input capability");
  auto sending = _sendJournalledText(text, pressEnter, target, !isPath, op.id);
  const JournalledSend delivery = co_await std::move(sending);
  if (delivery.screenGone || !alive) co_return InputCommitResult::noop();
  const std::optional<QString>& error = delivery.error;
  const bool sent = delivery.sent;
  OperationJournalNotifier& journalNow = c.read(operationJournalProvider);
  if (error) {
    journalNow.markFailed(op.id, *error);
    co_return refuse(*error);
  }

  const Json outcome{{"outcome", sent ? "sent" : "not_sent"},
                     {"pane", json::toStd(target.value_or(QString()))},
                     {"chars", text.size()},
                     {"press_enter", pressEnter},
                     {"source", json::toStd(userOperationSourceName(options.source))},
                     {"operation_id", json::toStd(op.id)}};
  consoleLog(u"terminal.input", QStringLiteral("commit_outcome ") + QString::fromStdString(json::dump(outcome)));
  screen_._diag(QStringLiteral("input_commit_outcome"), outcome);

  if (sent) {
    journalNow.markConfirmed(op.id);
    journalNow.supersedeOlderUncertainItems(op.id);
    requestSnapshot(QStringLiteral("input-delivered"));
    co_return InputCommitResult::confirmed();
  }
  if (c.read(terminalInputSendsProvider).hasQueuedOperation(op.id)) {
    if (!_reconcileUnconfirmedSend(op.id, target.value_or(QString()))) journalNow.markQueued(op.id, queuedDetail);
    co_return InputCommitResult::queued();
  }
  if (usableBefore && inputCapabilityUsable()) {
    journalNow.markUncertain(op.id, QStringLiteral("Delivery may have reached the work item; awaiting reconciliation"));
    co_return InputCommitResult::uncertain();
  }
  journalNow.markQueued(op.id, queuedDetail);
  co_return InputCommitResult::queued();
}

QCoro::Task<SendResult> TerminalInputCommit::sendCarriageReturnFor(std::optional<QString> paneId,
                                                                   std::optional<QString> operationId) {
  const TerminalInputSends& sends = screen_.container_->read(terminalInputSendsProvider);
  auto task = sends.sendCarriageReturn(std::move(paneId), std::move(operationId));
  co_return co_await std::move(task);
}

QCoro::Task<bool> TerminalInputCommit::_sendMultilineText(QString text, bool pressEnter, std::optional<QString> paneId,
                                                          bool allowBracketedPaste,
                                                          std::optional<QString> operationId) {
  if (!screen_.container_) co_return false;
  const AliveToken alive = alive_.token();
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QString connectionId = screen_.params_.connectionId;
  const std::optional<QString> pane = paneId && !paneId->isEmpty() ? paneId : std::nullopt;
  bool allSent = true;
  // A dropped part ends the delivery: the rest (and the Enter) would run a truncated command.
  bool stopped = false;
  auto note = [&](SendResult r) {
    if (r != SendResult::sent) allSent = false;
    if (r == SendResult::dropped) stopped = true;
  };

  if (allowBracketedPaste && !normalized.isEmpty()) {
    // The shown pane's program asked for bracketed paste: it then takes the text as
    // pasted (no auto-indent, no line run as a command).
    const bool bracket = screen_.viewData().bracketedPasteOn && (!pane || pane == screen_._attachedPaneId());
    const QString data = bracket ? bracketedPasteText(normalized) : normalized;
    const TerminalInputSends& sends = screen_.container_->read(terminalInputSendsProvider);
    auto task = pane ? sends.sendKeyDataToPane(*pane, data, connectionId, operationId, true)
                     : sends.sendKeyData(data, operationId);
    note(co_await std::move(task));
    if (!alive) co_return false;
  } else if (!normalized.isEmpty()) {
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && !stopped; ++i) {
      const QString& line = lines[i];
      if (!line.isEmpty()) {
        const TerminalInputSends& sends = screen_.container_->read(terminalInputSendsProvider);
        auto task = pane ? sends.sendKeyDataToPane(*pane, line, connectionId, operationId, false)
                         : sends.sendLiteral(line, operationId);
        note(co_await std::move(task));
        if (!alive) co_return false;
        if (stopped) break;
      }
      if (i + 1 < lines.size()) {
        auto cr = sendCarriageReturnFor(pane, operationId);
        note(co_await std::move(cr));
        if (!alive) co_return false;
      }
    }
  }
  if (pressEnter && !stopped && !(!normalized.isEmpty() && normalized.endsWith(QLatin1Char('\n')))) {
    auto cr = sendCarriageReturnFor(pane, operationId);
    note(co_await std::move(cr));
  }
  co_return allSent;
}

bool TerminalInputCommit::_reconcileUnconfirmedSend(const QString& operationId, const QString& paneId) {
  if (paneId.isEmpty() || !screen_.container_ || !inputCapabilityUsable()) return false;
  ProviderContainer& c = *screen_.container_;
  c.read(operationJournalProvider).markSentUnconfirmed(operationId);
  c.read(operationConfirmationProvider).trackSentUnconfirmed(operationId, screen_.params_.connectionId, paneId);
  return true;
}

}  // namespace wendrake
