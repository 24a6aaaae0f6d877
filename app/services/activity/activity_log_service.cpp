/*
 * Keeps recent activity events in a bounded queue, publishes them to listeners and appends each
 * one as a JSON line to a file. Everything runs through event: the operation calls change their
 * record, publish the operations and then log the change through it. File writes are queued on one
 * WriteChain, and flushLocal waits for that chain. init has to come first, since event drops
 * whatever arrives earlier, while operations are tracked even without it.
 */
#include "app/services/activity/activity_log_service.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/utils/diagnostic_logging_config.h"
#include "app/utils/owner_only_file.h"
#include "runtime/async/write_chain.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {

namespace {

constexpr char16_t kActivityChannel[] = u"ActivityLog";
constexpr Millis kSyncInterval{5000};

bool activityLogOn() { return DiagnosticLoggingConfig::instance().enabled(); }

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void developerLog(const QString& line) { consoleLog(kActivityChannel, line, LogLevel::debug); }

Json workLaunchContext(const Json& extra) {
  Json ctx = Json::object();
  ctx["kind"] = json::toStd(activityOperationKindName(ActivityOperationKind::workLaunch));
  if (extra.is_object()) {
    // Copied after "kind" is set, so an extra entry with that key replaces it.
    for (const auto& [key, value] : extra.items()) ctx[key] = value;
  }
  return ctx;
}

std::optional<QString> nonEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

struct ActivityLogService::Impl {
  struct StoredOperation {
    std::uint64_t order = 0;  // tells operations started in the same millisecond apart
    ActivityOperation operation;
  };

  std::deque<ActivityEvent> events;  // oldest first
  // Keyed by operation id. Finished operations stay here until reset, so the published list
  // includes them.
  std::map<QString, StoredOperation> operations;
  std::uint64_t nextOperationOrder = 0;
  Stream<ActivityEventList> eventStream;
  Stream<ActivityOperationList> operationStream;
  bool initialized = false;
  // The last number given out. event increments before use, so an empty log starts at 1.
  std::int64_t seq = 0;
  QString path;  // once opened it is not looked up again
  WriteChain chain;
  QString bootId;
  Timer syncTimer;

  Result<void, QString> ensureFile() {
    if (!path.isEmpty()) return {};
    const QString file = AppFolders::applicationSupport() + QStringLiteral("/activity/pending.jsonl");
    if (auto prepared = prepareOwnerOnlyFile(file); !prepared) return prepared;
    // Set only once the file is prepared. After a failure path stays empty, and the next write
    // tries again.
    path = file;
    return {};
  }

  // Walks from the end, so a full 50 MiB file is parsed only as far as the newest 2,000.
  void loadRecent() {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      developerLog(QStringLiteral("ActivityLog load failed: cannot read %1: %2").arg(path, file.errorString()));
      return;
    }
    const QByteArray text = file.readAll();
    if (text.isEmpty()) return;
    const QList<QByteArray> lines = text.split('\n');
    std::deque<ActivityEvent> loaded;
    for (qsizetype i = lines.size() - 1; i >= 0 && loaded.size() < kMaxEvents; --i) {
      // Text ending in a newline splits into a last empty piece: "a\nb\n" gives "a", "b" and "".
      if (lines[i].isEmpty()) continue;
      // The walk runs backwards, so push_front restores oldest-first order. Lines that cannot be
      // read are skipped and do not count towards the 2,000.
      if (auto event = ActivityEvent::tryFromLine(lines[i])) loaded.push_front(std::move(*event));
    }
    events = std::move(loaded);
    if (events.empty()) return;
    // Takes the highest number, wherever it stands: after loading 7, 9 and 8, the next event gets
    // 10.
    seq = std::max_element(events.begin(), events.end(), [](const auto& a, const auto& b) {
            return a.seq < b.seq;
          })->seq;
    publishEvents();
  }

  void publishEvents() {
    // Builds a newest-first copy of the whole queue, up to 2,000 events, so event skips this call
    // when nobody listens.
    eventStream.add(ActivityEventList(events.rbegin(), events.rend()));
  }

  ActivityOperationList sortedOperations() const {
    // Sorting pointers means each record is copied just once, in its final place. They stay valid
    // because the map does not change meanwhile.
    std::vector<const StoredOperation*> stored;
    stored.reserve(operations.size());
    for (const auto& [id, entry] : operations) stored.push_back(&entry);
    std::sort(stored.begin(), stored.end(), [](const StoredOperation* a, const StoredOperation* b) {
      if (a->operation.startedAt != b->operation.startedAt) return a->operation.startedAt > b->operation.startedAt;
      // Of two operations started in the same millisecond, the one with the higher order number
      // comes first.
      return a->order > b->order;
    });
    ActivityOperationList list;
    list.reserve(stored.size());
    for (const auto* entry : stored) list.push_back(entry->operation);
    return list;
  }

  void publishOperations() {
    if (operationStream.hasListeners()) operationStream.add(sortedOperations());
  }

  // Halves the file by lines once it is above the cap: split at "\n" into n pieces, the
  // pieces from n/2 on are kept, which is the text after the (n/2)-th newline.
  Result<void, QString> enforceCap() {
    const QFileInfo info(path);
    // A file of exactly 50 MiB is left alone; only a larger one is halved.
    if (!info.exists() || info.size() <= kMaxFileBytes) return {};
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
    const qint64 size = in.size();
    // Mapping avoids a second buffer for the whole file. The pointer is valid only while the
    // mapping held by `in` exists, so `in` must outlive the write below.
    const char* data = reinterpret_cast<const char*>(in.map(0, size));
    if (!data) return fail(in.errorString());
    const qsizetype pieces = std::count(data, data + size, '\n') + 1;
    qint64 start = 0;
    // "a\nb\nc\n" has 3 newlines and so 4 pieces; two newlines are passed, start becomes 4 and
    // "c\n" remains. memchr always finds one, because half the pieces never exceeds the number of
    // newlines.
    for (qsizetype seen = 0; seen < pieces / 2; ++seen) {
      start = static_cast<const char*>(std::memchr(data + start, '\n', size - start)) - data + 1;
    }
    // QSaveFile writes to a temporary file and replaces the log only on commit, so a failure
    // before that leaves the old log in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    out.write(data + start, size - start);
    if (!out.commit()) return fail(out.errorString());
    return {};
  }

  // A failed append is neither retried nor reported to anyone; the next one proceeds.
  void writeLine(const QByteArray& line) {
    // Also gives a file that init could not prepare another chance with every write.
    if (!ensureFile()) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QByteArray bytes = line;
    bytes += '\n';
    if (file.write(bytes) != bytes.size() || !file.flush()) return;
    // Closed first because enforceCap may replace the file at this path.
    file.close();
    (void)enforceCap();
  }

  void append(const ActivityEvent& event) {
    if (!activityLogOn()) return;
    // The line is built now, so the queued write does not depend on the event still existing. It
    // does hold a plain pointer to Impl, which has to outlive the queue.
    chain.enqueue([this, line = event.toLine()] { writeLine(line); });
  }

  // The timer and the queue are dealt with before the state they use is cleared. Clearing path and
  // initialized lets a later init look up the folder and load again.
  void reset() {
    syncTimer.stop();
    chain.clear();
    events.clear();
    operations.clear();
    nextOperationOrder = 0;
    initialized = false;
    seq = 0;
    path.clear();
    bootId.clear();
  }
};

ActivityLogService& ActivityLogService::instance() {
  static ActivityLogService service;
  return service;
}

ActivityLogService::ActivityLogService() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can destroy Impl only where the type is complete.
ActivityLogService::~ActivityLogService() = default;

bool ActivityLogService::initialized() const { return impl_->initialized; }

QCoro::Task<void> ActivityLogService::init() {
  if (impl_->initialized) co_return;
  // Set this early because the event logged below would otherwise be dropped. It stays set when
  // the file fails to open, and the log then goes on in memory.
  impl_->initialized = true;
  impl_->bootId = newId();
  if (auto opened = impl_->ensureFile(); opened) {
    // Must precede the first event: loadRecent replaces the queue and sets the counter from which
    // numbering continues.
    impl_->loadRecent();
  } else {
    developerLog(QStringLiteral("ActivityLog init failed: ") + opened.error());
  }
  impl_->syncTimer.startPeriodic(kSyncInterval, [this] { spawn(sync(), "activity sync"); });
  event(ActivityLevel::info, ActivitySource::app, QStringLiteral("activity.initialized"),
        {.title = QStringLiteral("Activity log ready")});
  co_return;
}

void ActivityLogService::event(ActivityLevel level, ActivitySource source, const QString& message,
                               ActivityEventOptions options) {
  if (!activityLogOn() || !impl_->initialized) return;
  try {
    ActivityEvent draft;
    draft.id = newId();
    draft.ts = Clock::current().wallMillis();
    // Raised before the event is built, so a failure further down leaves a gap in the numbers
    // rather than a duplicate.
    draft.seq = ++impl_->seq;
    draft.bootId = impl_->bootId;
    draft.level = level;
    draft.source = source;
    draft.title = std::move(options.title);
    draft.message = message;
    draft.ctx = std::move(options.ctx);
    draft.traceId = std::move(options.traceId);
    draft.operationId = std::move(options.operationId);
    draft.connectionId = std::move(options.connectionId);
    draft.machineId = std::move(options.machineId);
    draft.sessionName = std::move(options.sessionName);
    draft.windowId = std::move(options.windowId);
    draft.paneId = std::move(options.paneId);
    draft.uploadClass = options.uploadClass;
    ActivityEvent event = ActivityEvent::create(std::move(draft));

    // The queue, the file and the phone log all get the event as create limited it, not the draft.
    impl_->events.push_back(event);
    while (impl_->events.size() > kMaxEvents) impl_->events.pop_front();
    // Comes after the trimming, so listeners never receive more than 2,000 events.
    if (impl_->eventStream.hasListeners()) impl_->publishEvents();
    impl_->append(event);
    if (options.mirrorToPhoneLog) PhoneDiagnosticLog::instance().addActivityEvent(event);
  } catch (...) {
    developerLog(QStringLiteral("ActivityLog.event failed: ") +
                 QString::fromUtf8(describeException(std::current_exception())));
  }
}

ActivityEventList ActivityLogService::recent(const ActivityQuery& query) const {
  ActivityEventList out;
  for (auto it = impl_->events.rbegin(); it != impl_->events.rend(); ++it) {
    // Checked before adding, so a limit of zero or less gives an empty list.
    if (static_cast<int>(out.size()) >= query.limit) break;
    if (query.matches(*it)) out.push_back(*it);
  }
  return out;
}

Subscription ActivityLogService::watchEvents(const ActivityQuery& query,
                                             std::function<void(const ActivityEventList&)> onEvents) {
  // The listener holds its own copy of the query. Each publication filters the full list again, so
  // the limit counts matching events only, not those passed over.
  return impl_->eventStream.listen([query, onEvents = std::move(onEvents)](const ActivityEventList& all) {
    ActivityEventList matching;
    for (const auto& event : all) {
      if (static_cast<int>(matching.size()) >= query.limit) break;
      if (query.matches(event)) matching.push_back(event);
    }
    onEvents(matching);
  });
}

QString ActivityLogService::startOperation(const QString& connectionId, const Json& ctx, const QString& title) {
  if (!activityLogOn()) return {};
  ActivityOperation operation;
  operation.id = newId();
  operation.startedAt = Clock::current().wallMillis();
  operation.title = title;
  operation.connectionId = nonEmpty(connectionId);
  operation.ctx = ActivityEvent::sanitizeContext(ctx);
  // Stored even before init, when the event logged below is dropped.
  impl_->operations[operation.id] = {impl_->nextOperationOrder++, operation};
  impl_->publishOperations();
  // The raw ctx is passed on, since event applies the limits itself; "kind" takes up one of the 32
  // entries. An empty connectionId becomes absent in create.
  event(ActivityLevel::info, ActivitySource::app, QStringLiteral("operation.started"),
        {.title = title, .ctx = workLaunchContext(ctx), .operationId = operation.id, .connectionId = connectionId});
  return operation.id;
}

void ActivityLogService::step(const QString& operationId, const QString& stepText) {
  if (!activityLogOn()) return;
  auto it = impl_->operations.find(operationId);
  if (it == impl_->operations.end()) return;
  ActivityOperation next = it->second.operation;
  next.currentStep = stepText;
  it->second.operation = next;
  // Operation listeners see the new step before the matching event is logged.
  impl_->publishOperations();
  event(ActivityLevel::info, ActivitySource::app, QStringLiteral("operation.step"),
        {.title = stepText, .operationId = next.id, .connectionId = next.connectionId});
}

void ActivityLogService::finishOperation(const QString& operationId, ActivityOperationStatus status,
                                         const std::optional<QString>& finalStep) {
  if (!activityLogOn()) return;
  auto it = impl_->operations.find(operationId);
  if (it == impl_->operations.end()) return;
  ActivityOperation next = it->second.operation;
  next.status = status;
  next.endedAt = Clock::current().wallMillis();
  // Without a final step the last one stays on the record, and the event below falls back to the
  // operation's title.
  if (finalStep) next.currentStep = *finalStep;
  it->second.operation = next;
  impl_->publishOperations();
  // Only failed is logged as an error, with the message "operation.failed"; cancelled and
  // superseded count as info.
  event(status == ActivityOperationStatus::failed ? ActivityLevel::error : ActivityLevel::info, ActivitySource::app,
        QStringLiteral("operation.") + activityOperationStatusName(status),
        {.title = finalStep.value_or(next.title),
         .ctx = workLaunchContext(Json::object()),
         .operationId = next.id,
         .connectionId = next.connectionId});
}

ActivityOperationList ActivityLogService::operations() const { return impl_->sortedOperations(); }

Subscription ActivityLogService::watchOperations(std::function<void(const ActivityOperationList&)> onOperations) {
  return impl_->operationStream.listen(std::move(onOperations));
}

QCoro::Task<ActivityUploadResult> ActivityLogService::sync() {
  co_return ActivityUploadResult{.success = true, .reason = QStringLiteral("phone_log_pull_only")};
}

QCoro::Task<void> ActivityLogService::flushLocal() {
  try {
    // An exception from the wait ends here, so callers can await this without handling errors.
    co_await impl_->chain.drained();
  } catch (...) {
  }
}

QString ActivityLogService::filePath() const { return impl_->path; }

void ActivityLogService::resetForTesting() { impl_->reset(); }

}  // namespace wendrake
