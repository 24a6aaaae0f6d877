#include "app/services/operations/operation_journal_notifier.h"

#include <algorithm>

#include <QUuid>

#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr qint64 kJournalStallSecond = 1'000'000;

QString journalKey() { return QString::fromLatin1(kOperationJournalKey); }

void sortAndCapJournal(std::vector<UserOperation>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const UserOperation& a, const UserOperation& b) { return a.updatedAt > b.updatedAt; });
  if (list.size() > static_cast<std::size_t>(kOperationJournalCap)) list.resize(kOperationJournalCap);
}

bool journalRowNewer(const UserOperation& a, const UserOperation& b) { return a.updatedAt > b.updatedAt; }

// Moves the row at `at`, the one row that changed, to where sortAndCapJournal would
// put it: behind every row that is not older and stood before it, ahead of every row
// that is not newer and stood after it. The rows between shift by one place, each
// moved once (a rotation would swap them).
void placeJournalRow(std::vector<UserOperation>& list, std::size_t at) {
  const auto row = list.begin() + std::ptrdiff_t(at);
  const auto before = std::upper_bound(list.begin(), row, *row, journalRowNewer);
  if (before != row) {
    UserOperation moving = std::move(*row);
    std::move_backward(before, row, row + 1);
    *before = std::move(moving);
    return;
  }
  const auto after = std::lower_bound(row + 1, list.end(), *row, journalRowNewer);
  if (after == row + 1) return;
  UserOperation moving = std::move(*row);
  std::move(row + 1, after, row);
  *(after - 1) = std::move(moving);
}

struct JournalStall {
  UserOperationStatus from;
  qint64 afterSeconds;
  const char* detail;
};

constexpr JournalStall kJournalStalls[] = {
    {UserOperationStatus::accepted, 30, "Never sent; delivery unconfirmed"},
    {UserOperationStatus::queued, 90, "Queued but not delivered; delivery unconfirmed"},
    {UserOperationStatus::sentUnconfirmed, 20, "Sent, but delivery was never confirmed"},
    {UserOperationStatus::sending, 180, "Stopped making progress; outcome unknown"},
};

// Keystrokes typed straight into a terminal may be a password at a prompt; they
// live in memory only.
bool isStorableOperation(const UserOperation& op) { return op.source != UserOperationSource::liveKeyboard; }

Json journalMergedPayload(const Json& base, const Json& entries) {
  Json out = base.is_object() ? base : Json::object();
  if (entries.is_object()) {
    for (auto it = entries.begin(); it != entries.end(); ++it) out[it.key()] = it.value();
  }
  return out;
}

}  // namespace

OperationJournalNotifier::OperationJournalNotifier(PreferenceStore& prefs, IdGenerator newId)
    : prefs_(prefs), newId_(std::move(newId)) {
  if (!newId_) newId_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
  _restore();
}

OperationJournalNotifier::~OperationJournalNotifier() = default;

// --- persistence --------------------------------------------------------------

void OperationJournalNotifier::_restore() {
  const LocalMicros now = LocalMicros::now();
  auto next = state();
  next.hydrated = true;
  const auto text = prefs_.getString(journalKey());
  if (!text || text->isEmpty()) {
    setState(std::move(next));
    return;
  }
  const auto decoded = json::parse(text->toUtf8());
  if (!decoded || !decoded->is_array()) {
    consoleLog(u"OperationJournal", QStringLiteral("stored journal is unreadable; it is replaced at the next write"),
               LogLevel::warn);
    setState(std::move(next));
    return;
  }
  // One unreadable record costs only itself; the others (drafts, queued input) stay.
  std::vector<UserOperation> restored;
  int skipped = 0;
  for (const Json& element : *decoded) {
    if (!element.is_object()) continue;
    auto op = UserOperation::fromJson(element, now);
    if (!op) {
      ++skipped;
      continue;
    }
    if (isOperationRetained(*op, now)) restored.push_back(std::move(*op));
  }
  if (skipped > 0) {
    consoleLog(u"OperationJournal", QStringLiteral("skipped %1 unreadable stored operation(s)").arg(skipped),
               LogLevel::warn);
  }
  // Operations accepted since creation win over stored records with the same id.
  std::vector<UserOperation> merged;
  for (auto& op : restored) {
    if (!state().find(op.id)) merged.push_back(std::move(op));
  }
  for (const auto& op : state().operations) merged.push_back(op);
  sortAndCapJournal(merged);
  next.operations = std::move(merged);
  setState(std::move(next));
}

void OperationJournalNotifier::_persistNow() {
  persistTimer_.stop();
  const LocalMicros now = LocalMicros::now();
  // The rows are in order and within the cap already.
  Json list = Json::array();
  for (const auto& op : state().operations) {
    if (isStorableOperation(op) && isOperationRetained(op, now)) list.push_back(op.toJson());
  }
  if (list.empty()) {
    (void)prefs_.remove(journalKey());
    return;
  }
  // A failed write is left alone: the next change writes the whole list again.
  (void)prefs_.setString(journalKey(), QString::fromUtf8(json::dumpBytes(list)));
}

void OperationJournalNotifier::_persistSoon() {
  persistTimer_.start(kOperationJournalPayloadDebounce, [this] { _persistNow(); });
}

void OperationJournalNotifier::clear() {
  persistTimer_.stop();
  auto next = state();
  next.operations.clear();
  setState(std::move(next));
  (void)prefs_.remove(journalKey());
}

// --- list changes -------------------------------------------------------------

void OperationJournalNotifier::_publishList(std::vector<UserOperation> list) {
  sortAndCapJournal(list);
  // Not a copy of the whole state: that would copy every row only to replace them.
  OperationJournalState next{.operations = std::move(list), .hydrated = state().hydrated};
  setState(std::move(next));
}

UserOperation OperationJournalNotifier::_newOperation(UserOperationKind kind, UserOperationSource source,
                                                      UserOperationStatus status, const QString& connectionId,
                                                      const std::optional<QString>& paneId,
                                                      const std::optional<QString>& paneKey, Json payload,
                                                      const std::optional<QString>& parentId,
                                                      const std::optional<QString>& id) {
  LocalMicros now = LocalMicros::now();
  if (now <= lastCreatedAt_) now = lastCreatedAt_.plusMicros(1);
  lastCreatedAt_ = now;
  UserOperation op;
  op.id = id && !id->isEmpty() ? *id : newId_();
  op.kind = kind;
  op.source = source;
  op.status = status;
  op.connectionId = connectionId;
  op.paneId = paneId;
  op.paneKey = paneKey;
  op.payload = payload.is_object() ? std::move(payload) : Json::object();
  op.parentId = parentId;
  op.createdAt = now;
  op.updatedAt = now;
  return _add(std::move(op));
}

UserOperation OperationJournalNotifier::_add(UserOperation op) {
  updateState([&](OperationJournalState& s) {
    auto& list = s.operations;
    auto it = std::find_if(list.begin(), list.end(), [&](const UserOperation& o) { return o.id == op.id; });
    if (it != list.end()) {
      if (*it == op) return false;
      *it = op;
      placeJournalRow(list, std::size_t(it - list.begin()));
      return true;
    }
    // Where a stable sort puts a row appended last; past the cap the oldest row goes.
    const auto at = std::upper_bound(list.begin(), list.end(), op, journalRowNewer) - list.begin();
    if (list.size() >= static_cast<std::size_t>(kOperationJournalCap)) {
      if (std::size_t(at) == list.size()) return false;  // it would be the oldest and fall off at once
      list.pop_back();
    }
    list.insert(list.begin() + at, op);
    return true;
  });
  _persistNow();
  return op;
}

bool OperationJournalNotifier::_replace(const QString& id, const std::function<UserOperation(const UserOperation&)>& f,
                                        bool debounced) {
  bool found = false;
  updateState([&](OperationJournalState& s) {
    auto& list = s.operations;
    auto it = std::find_if(list.begin(), list.end(), [&](const UserOperation& o) { return o.id == id; });
    if (it == list.end()) return false;
    found = true;
    UserOperation next = f(*it);
    if (next == *it) return false;
    *it = std::move(next);
    placeJournalRow(list, std::size_t(it - list.begin()));
    return true;
  });
  if (!found) return false;
  if (debounced) {
    _persistSoon();
  } else {
    _persistNow();
  }
  return true;
}

bool OperationJournalNotifier::_editRows(const std::function<bool(UserOperation&)>& edit) {
  const bool changed = updateState([&](OperationJournalState& s) {
    bool any = false;
    for (auto& op : s.operations) any = edit(op) || any;
    if (any) sortAndCapJournal(s.operations);
    return any;
  });
  if (changed) _persistNow();
  return changed;
}

void OperationJournalNotifier::_mark(const QString& id, UserOperationStatus status,
                                     const std::optional<QString>& detail) {
  const LocalMicros now = LocalMicros::now();
  _replace(id, [&](const UserOperation& op) {
    UserOperationUpdate u;
    u.status = status;
    u.updatedAt = now;
    if (detail) {
      u.statusDetail = detail;
    } else {
      u.clearStatusDetail = true;
    }
    if (status == UserOperationStatus::sending) u.attemptCount = op.attemptCount + 1;
    return op.copyWith(u);
  });
}

// --- entry points ---------------------------------------------------------------

UserOperation OperationJournalNotifier::acceptTerminalText(const QString& connectionId,
                                                           const std::optional<QString>& paneId,
                                                           const std::optional<QString>& paneKey, bool pressEnter,
                                                           UserOperationSource source, const QString& text,
                                                           const TerminalTextOptions& options) {
  Json payload = Json::object();
  payload["text"] = json::toStd(text);
  payload["pressEnter"] = pressEnter;
  if (options.inputIntentId) payload["inputIntentId"] = json::toStd(*options.inputIntentId);
  payload = journalMergedPayload(payload, options.extraPayload);
  const UserOperationKind kind =
      options.kind.value_or(pressEnter ? UserOperationKind::terminalSubmit : UserOperationKind::terminalText);
  return _newOperation(kind, source, options.status, connectionId, paneId, paneKey, std::move(payload),
                       options.parentId, options.id);
}

UserOperation OperationJournalNotifier::acceptTerminalDraft(const QString& connectionId,
                                                            const std::optional<QString>& paneId,
                                                            const std::optional<QString>& paneKey, const QString& text) {
  Json payload = Json::object();
  payload["text"] = json::toStd(text);
  payload["pressEnter"] = false;
  return _newOperation(UserOperationKind::terminalText, UserOperationSource::modalInput, UserOperationStatus::draft,
                       connectionId, paneId, paneKey, std::move(payload));
}

UserOperation OperationJournalNotifier::acceptTerminalSpecialKey(const QString& connectionId, const QString& keyName,
                                                                 const std::optional<QString>& paneId,
                                                                 const std::optional<QString>& paneKey) {
  Json payload = Json::object();
  payload["key"] = json::toStd(keyName);
  return _newOperation(UserOperationKind::terminalSpecialKey, UserOperationSource::liveKeyboard,
                       UserOperationStatus::accepted, connectionId, paneId, paneKey, std::move(payload));
}

UserOperation OperationJournalNotifier::acceptVoiceCapture(const QString& audioPath, const QString& connectionId,
                                                           const std::optional<QString>& contextText,
                                                           const std::optional<QString>& inputIntentId,
                                                           const std::optional<QString>& paneId,
                                                           const std::optional<QString>& paneKey,
                                                           UserOperationSource source) {
  Json payload = Json::object();
  payload["audioPath"] = json::toStd(audioPath);
  payload["phase"] = "capturing";
  payload["audioBytes"] = 0;
  payload["audioDurationMs"] = 0;
  payload["chunkCount"] = 0;
  if (inputIntentId) payload["inputIntentId"] = json::toStd(*inputIntentId);
  if (contextText && !contextText->isEmpty()) payload["context"] = json::toStd(*contextText);
  return _newOperation(UserOperationKind::voiceCapture, source, UserOperationStatus::accepted, connectionId, paneId,
                       paneKey, std::move(payload));
}

UserOperation OperationJournalNotifier::acceptVoiceTranscript(const QString& connectionId,
                                                              const std::optional<QString>& paneId,
                                                              const std::optional<QString>& paneKey,
                                                              const std::optional<QString>& parentId,
                                                              UserOperationSource source, const QString& text) {
  Json payload = Json::object();
  payload["text"] = json::toStd(text);
  return _newOperation(UserOperationKind::voiceTranscript, source, UserOperationStatus::accepted, connectionId, paneId,
                       paneKey, std::move(payload), parentId);
}

UserOperation OperationJournalNotifier::acceptFileUpload(const QString& connectionId, const QString& destination,
                                                         const QStringList& fileNames, const Json& outboxFiles,
                                                         const std::optional<QString>& paneId,
                                                         const std::optional<QString>& paneKey,
                                                         const std::optional<QString>& parentId, qint64 totalBytes) {
  Json payload = Json::object();
  payload["destination"] = json::toStd(destination);
  payload["filenames"] = json::fromStringList(fileNames);
  payload["fileCount"] = fileNames.size();
  payload["totalBytes"] = totalBytes;
  if (outboxFiles.is_array() && !outboxFiles.empty()) payload["outboxFiles"] = outboxFiles;
  payload["uploadedFiles"] = Json::array();
  return _newOperation(UserOperationKind::fileUpload, UserOperationSource::filePicker, UserOperationStatus::accepted,
                       connectionId, paneId, paneKey, std::move(payload), parentId);
}

UserOperation OperationJournalNotifier::acceptFileDrop(const QString& batchId, const QString& connectionId,
                                                       const QString& destination, const QStringList& itemNames,
                                                       const Json& outboxItems, const QString& setId,
                                                       const QString& setName, qint64 totalBytes) {
  Json payload = Json::object();
  payload["batchId"] = json::toStd(batchId);
  payload["setId"] = json::toStd(setId);
  payload["setName"] = json::toStd(setName);
  payload["destination"] = json::toStd(destination);
  payload["itemNames"] = json::fromStringList(itemNames);
  payload["itemCount"] = itemNames.size();
  payload["totalBytes"] = totalBytes;
  if (outboxItems.is_array() && !outboxItems.empty()) payload["outboxItems"] = outboxItems;
  payload["droppedItems"] = Json::array();
  return _newOperation(UserOperationKind::fileDrop, UserOperationSource::shareSheet, UserOperationStatus::accepted,
                       connectionId, std::nullopt, std::nullopt, std::move(payload));
}

UserOperation OperationJournalNotifier::acceptTmuxSessionMerge(const QString& connectionId,
                                                               const QString& sourceSession,
                                                               const QString& targetSession) {
  Json payload = Json::object();
  payload["source"] = json::toStd(sourceSession);
  payload["target"] = json::toStd(targetSession);
  return _newOperation(UserOperationKind::tmuxSessionMerge, UserOperationSource::system, UserOperationStatus::accepted,
                       connectionId, std::nullopt, std::nullopt, std::move(payload));
}

// --- transitions ------------------------------------------------------------------

void OperationJournalNotifier::markQueued(const QString& id, const QString& detail) {
  _mark(id, UserOperationStatus::queued, detail);
}
void OperationJournalNotifier::markSending(const QString& id) { _mark(id, UserOperationStatus::sending, std::nullopt); }
void OperationJournalNotifier::markSentUnconfirmed(const QString& id) {
  _mark(id, UserOperationStatus::sentUnconfirmed, QStringLiteral("Sent; awaiting terminal confirmation"));
}
void OperationJournalNotifier::markConfirmed(const QString& id) {
  _mark(id, UserOperationStatus::confirmed, std::nullopt);
}
void OperationJournalNotifier::markUncertain(const QString& id, const QString& detail) {
  _mark(id, UserOperationStatus::uncertain, detail);
}
void OperationJournalNotifier::markBlocked(const QString& id, const QString& detail) {
  _mark(id, UserOperationStatus::blocked, detail);
}
void OperationJournalNotifier::markFailed(const QString& id, const QString& detail) {
  _mark(id, UserOperationStatus::failed, detail);
}

void OperationJournalNotifier::cancel(const QString& id, const std::optional<QString>& detail) {
  const auto* op = state().find(id);
  if (!op || !op->isCancellable()) return;
  _mark(id, UserOperationStatus::cancelled, detail);
}

void OperationJournalNotifier::abandonDraft(const QString& id) {
  const auto* op = state().find(id);
  if (!op || op->status != UserOperationStatus::draft) return;
  _mark(id, UserOperationStatus::cancelled, std::nullopt);
}

void OperationJournalNotifier::dismiss(const QString& id) {
  const bool removed = updateState([&](OperationJournalState& s) {
    return std::erase_if(s.operations, [&](const UserOperation& op) { return op.id == id; }) > 0;
  });
  if (removed) _persistNow();
}

void OperationJournalNotifier::linkChild(const QString& parentId, const QString& childId) {
  const LocalMicros now = LocalMicros::now();
  _editRows([&](UserOperation& op) {
    bool changed = false;
    if (op.id == parentId && !op.childIds.contains(childId)) {
      op.childIds.append(childId);
      op.updatedAt = now;
      changed = true;
    }
    if (op.id == childId && op.parentId != parentId) {
      op.parentId = parentId;
      op.updatedAt = now;
      changed = true;
    }
    return changed;
  });
}

void OperationJournalNotifier::updatePayload(const QString& id, const Json& entries) {
  const LocalMicros now = LocalMicros::now();
  _replace(
      id,
      [&](const UserOperation& op) {
        UserOperationUpdate u;
        u.payload = journalMergedPayload(op.payload, entries);
        u.updatedAt = now;
        return op.copyWith(u);
      },
      true);
}

void OperationJournalNotifier::reconcileStale() {
  const LocalMicros now = LocalMicros::now();
  std::vector<UserOperation> next;
  bool changed = false;
  for (const auto& original : state().operations) {
    UserOperation op = original;
    const qint64 age = now.microsSince(op.updatedAt);
    for (const auto& stall : kJournalStalls) {
      if (op.status == stall.from && age >= stall.afterSeconds * kJournalStallSecond) {
        op.status = UserOperationStatus::uncertain;
        op.statusDetail = QString::fromLatin1(stall.detail);
        changed = true;
        break;
      }
    }
    const bool expirable = op.status == UserOperationStatus::uncertain || op.status == UserOperationStatus::blocked ||
                           op.status == UserOperationStatus::failed;
    if (expirable && !isOperationRetained(op, now)) {
      changed = true;
      continue;
    }
    next.push_back(std::move(op));
  }
  if (!changed) return;
  _publishList(std::move(next));
  _persistNow();
}

}  // namespace wendrake
