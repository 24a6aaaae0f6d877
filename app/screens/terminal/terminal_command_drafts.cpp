// The composer's drafts per pane: in memory at once, in the preference store 400 ms
// after the last change, and mirrored into the composer's draft operation.
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace command_drafts_detail {
// Quiet time before a draft reaches the store. With changes at 0, 100 and 300 ms, one write
// happens, at 700 ms.
constexpr Millis kDraftWriteDelay{400};
constexpr Millis kDraftJournalSyncDelay{350};
QString draftPrefix() { return QString::fromLatin1(kCommandDraftPrefix); }
}  // namespace command_drafts_detail

namespace cdd = command_drafts_detail;

// Keys without the draft prefix belong to other settings and are skipped. The prefix is cut off,
// so the map is keyed by the bare pane key, and _writeCommandDraft adds it again.
void TerminalInputCommit::_loadCommandDrafts() {
  if (!screen_.container_) return;
  PreferenceStore* prefs = screen_.container_->read(preferenceStoreProvider);
  if (!prefs) return;
  const QString prefix = cdd::draftPrefix();
  for (const QString& key : prefs->keys()) {
    if (!key.startsWith(prefix)) continue;
    const std::optional<QString> value = prefs->getString(key);
    if (!value || value->isEmpty()) continue;
    _commandDrafts[key.mid(prefix.size())] = *value;
  }
}

// Uses find rather than operator[], so asking for a pane without a draft returns an empty string
// and adds no entry.
QString TerminalInputCommit::draftFor(const QString& key) const {
  const auto it = _commandDrafts.find(key);
  return it == _commandDrafts.end() ? QString() : it->second;
}

void TerminalInputCommit::_saveCommandDraft(const QString& key, const QString& text) {
  if (!text.isEmpty()) {
    _commandDrafts[key] = text;
    auto& timer = _draftWriteTimers[key];
    if (!timer) timer = std::make_unique<Timer>();
    // The callback captures the key but not the text: it looks the draft up when it fires, so the
    // newest text is what gets written.
    timer->start(cdd::kDraftWriteDelay, [this, key, alive = alive_.token()] {
      if (!alive) return;
      _draftWriteTimers.erase(key);
      _writeCommandDraft(key, draftFor(key));
    });
    return;
  }
  // An emptied draft skips the delay: the memory entry and the pending timer go first, then the
  // stored key is removed at once.
  _commandDrafts.erase(key);
  _draftWriteTimers.erase(key);
  _writeCommandDraft(key, QString());
}

void TerminalInputCommit::_writeCommandDraft(const QString& key, const QString& text) {
  if (!screen_.container_) return;
  PreferenceStore* prefs = screen_.container_->read(preferenceStoreProvider);
  if (!prefs) return;
  // A store that cannot write leaves the in-memory draft as it is.
  if (text.isEmpty()) {
    (void)prefs->remove(cdd::draftPrefix() + key);
  } else {
    (void)prefs->setString(cdd::draftPrefix() + key, text);
  }
}

// Writes out at once whatever is still waiting for its delay. Moving the map to a local leaves no
// pending entries in the member, and drafts without an active timer are not written again.
void TerminalInputCommit::flushDraftWrites() {
  auto pending = std::move(_draftWriteTimers);
  _draftWriteTimers.clear();
  for (auto& [key, timer] : pending) {
    if (timer && timer->isActive()) _writeCommandDraft(key, draftFor(key));
  }
}

// There is a single slot for the id and text, so a later call replaces the earlier pair even if it
// names another intent.
void TerminalInputCommit::_scheduleDraftJournalSync(const QString& inputIntentId, const QString& text) {
  _draftJournalSyncIntentId = inputIntentId;
  _draftJournalSyncText = text;
  if (!_draftJournalSyncTimer) _draftJournalSyncTimer = std::make_unique<Timer>();
  _draftJournalSyncTimer->start(cdd::kDraftJournalSyncDelay, [this, alive = alive_.token()] {
    if (!alive) return;
    // Taking both values out empties the slot, so one scheduled pair leads to at most one payload
    // update.
    const std::optional<QString> id = std::exchange(_draftJournalSyncIntentId, std::nullopt);
    const std::optional<QString> text = std::exchange(_draftJournalSyncText, std::nullopt);
    if (!screen_.mounted() || !id || !text || !screen_.container_) return;
    screen_.container_->read(operationJournalProvider).updatePayload(*id, Json{{"text", json::toStd(*text)}});
  });
}

// Clears the pair as well as stopping the timer, since the callback does nothing without an id and
// text.
void TerminalInputCommit::_cancelDraftJournalSync() {
  if (_draftJournalSyncTimer) _draftJournalSyncTimer->stop();
  _draftJournalSyncIntentId.reset();
  _draftJournalSyncText.reset();
}

}  // namespace wendrake
