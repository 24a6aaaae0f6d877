/*
 * Turns each diagnostic, telemetry or activity record into one JSON line and carries it to disk in
 * batches. A line waits in `early` until the file is first opened and in `pending` afterwards;
 * flushBuffered hands a batch to the write chain, where writeBatch appends it and now and then
 * trims the file. The switch is tested again at each hand-over in memory, so turning it off drops
 * what is not yet queued. Reading flushes and drains the chain first, so the text includes the
 * lines added just before.
 */
#include "app/services/diagnostics/phone_diagnostic_log.h"

#include "app/services/diagnostics/sample_throttle.h"

#include <deque>
#include <map>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/services/activity/activity_event.h"
#include "app/services/diagnostics/diagnostic_text.h"
#include "app/utils/diagnostic_logging_config.h"
#include "app/utils/owner_only_file.h"
#include "runtime/async/write_chain.h"
#include "app/services/telemetry/telemetry_event.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {

namespace {

constexpr char16_t kDiagnosticsChannel[] = u"PhoneDiagnostics";

// The known hot diagnostic pairs, by source + ":" + message.
std::optional<Millis> diagnosticWindow(const QString& key) {
  static const struct {
    const char* key;
    int ms;
  } kWindows[] = {
      {"terminal.scroll:parse_start", 5000},    {"terminal.scroll:parse_done", 5000},
      {"terminal.scroll:build", 5000},          {"terminal.scroll:daemon_frame", 5000},
      {"terminal.scroll:frame_schedule", 2000}, {"terminal.frame:paint", 5000},
      {"terminal.frame:defer_uncertain", 2000},
  };
  // A pair missing from the table gets no window, so its lines are never sampled away.
  for (const auto& w : kWindows) {
    if (key == QLatin1String(w.key)) return Millis(w.ms);
  }
  return std::nullopt;
}

bool diagnosticsOn() { return DiagnosticLoggingConfig::instance().enabled(); }

Result<void, QString> appendToFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    return fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
  }
  // The explicit flush makes a failure to write out QFile's buffer show up here, as an error,
  // instead of passing unnoticed when the file closes.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  }
  return {};
}

QString describeError(const std::exception_ptr& error) { return QString::fromUtf8(describeException(error)); }

}  // namespace

// All state of the log. Lines move from `early` or `pending` into `chain`; the counters and
// lastWriteError exist to be reported by snapshot().
struct PhoneDiagnosticLog::Impl {
  QString path;             // the remembered file, empty until first opened
  bool everOpened = false;
  WriteChain chain;
  std::deque<QByteArray> early;
  std::vector<QByteArray> pending;
  Timer flushTimer;
  qint64 bytesSinceCheck = 0;
  std::optional<Millis> lastCheck;  // monotonic; none, so the first write checks
  qint64 recreatedCount = 0;
  qint64 writeErrorCount = 0;
  std::optional<QString> lastWriteError;
  SampleThrottle throttles;
  Subscription toggle;

  Result<void, QString> ensureFile() {
    // The file is looked up again for each batch, so one deleted while the app runs is created
    // anew. `path` and `everOpened` change only after the preparation succeeded, so a failed first
    // opening leaves the log in its early state.
    if (everOpened && QFileInfo::exists(path)) return {};
    const QString file = AppFolders::applicationSupport() + QStringLiteral("/diagnostics/phone-diagnostics.jsonl");
    if (auto prepared = prepareOwnerOnlyFile(file); !prepared) return prepared;
    if (everOpened) ++recreatedCount;
    path = file;
    everOpened = true;
    return {};
  }

  // Keeps the newest lines totalling at most kTrimmedBytes (the newest one in any case),
  // oldest first; empty lines go.
  Result<void, QString> enforceCap() {
    // Trimming goes below the cap on purpose: from 5242880 bytes down to 4718592 leaves 524288
    // bytes of room, so a full file is not rewritten at every check.
    const QFileInfo info(path);
    if (!info.exists() || info.size() <= kMaxBytes) return {};
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
    const qint64 size = in.size();
    // The kept lines are written straight from this mapping, so `in` must stay open until the loop
    // over `kept` is done.
    const char* data = reinterpret_cast<const char*>(in.map(0, size));
    if (!data) return fail(QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
    std::vector<std::pair<qint64, qint64>> kept;  // start and length, newest first
    qint64 total = 0;
    // Walks backwards so that only the part being kept is scanned. For "a\nbb\n" (size 5) the
    // first pass finds an empty line after the last newline, the second keeps start 2, length 2,
    // and the third keeps start 0, length 1; lineEnd then becomes -1 and the loop ends.
    for (qint64 lineEnd = size; lineEnd > 0;) {
      qint64 lineStart = lineEnd;
      while (lineStart > 0 && data[lineStart - 1] != '\n') --lineStart;
      const qint64 length = lineEnd - lineStart;
      if (length > 0) {
        // The extra 1 is the newline written back after each line.
        if (!kept.empty() && total + length + 1 > kTrimmedBytes) break;
        total += length + 1;
        kept.emplace_back(lineStart, length);
      }
      lineEnd = lineStart - 1;
    }
    // QSaveFile writes beside the old file and replaces it only on commit, so a failed trim leaves
    // the log as it was. commit() also reports earlier write errors, which is why the single
    // writes are not checked.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot rewrite %1: %2").arg(path, out.errorString()));
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      out.write(data + it->first, it->second);
      out.write("\n", 1);
    }
    if (!out.commit()) return fail(QStringLiteral("cannot rewrite %1: %2").arg(path, out.errorString()));
    return {};
  }

  // Reports to the console and the counters, not to this log, so a failing disk does not produce
  // further lines to write.
  void recordWriteError(const QString& error) {
    lastWriteError = error;
    ++writeErrorCount;
    consoleLog(kDiagnosticsChannel, QStringLiteral("PhoneDiagnosticLog append failed: ") + error, LogLevel::debug);
  }

  // Joins the batch into one append. A batch that fails is counted and given up, not put back in
  // the queue.
  void writeBatch(const std::vector<QByteArray>& batch) {
    if (auto opened = ensureFile(); !opened) return recordWriteError(opened.error());
    QByteArray text;
    for (const auto& line : batch) {
      text += line;
      text += '\n';
    }
    if (auto written = appendToFile(path, text); !written) return recordWriteError(written.error());
    bytesSinceCheck += text.size();
    const Millis now = Clock::current().monotonic();
    // The size is checked on the first write, then after 131072 appended bytes or 30 seconds,
    // whichever comes first. Between checks the file may therefore stand somewhat above kMaxBytes.
    // Both marks are reset before trimming, so a failed trim waits for the next check instead of
    // repeating with each batch.
    if (bytesSinceCheck >= kSizeCheckBytes || !lastCheck || now - *lastCheck >= kSizeCheckInterval) {
      bytesSinceCheck = 0;
      lastCheck = now;
      if (auto capped = enforceCap(); !capped) recordWriteError(capped.error());
    }
  }

  void appendLines(std::vector<QByteArray> batch) {
    if (!diagnosticsOn() || batch.empty()) return;
    chain.enqueue([this, batch = std::move(batch)] { writeBatch(batch); });
  }

  void flushBuffered() {
    // A flush caused by a full batch or by a reader must also cancel the running delay, or the
    // timer would fire early for the next batch.
    flushTimer.stop();
    if (!diagnosticsOn()) {
      pending.clear();
      return;
    }
    if (pending.empty()) return;
    std::vector<QByteArray> batch;
    batch.swap(pending);
    appendLines(std::move(batch));
  }

  void appendBestEffort(QByteArray line) {
    if (!diagnosticsOn()) return;
    // Before the first opening only the newest 200 lines are held: the 201st pushes out the first.
    if (!everOpened) {
      early.push_back(std::move(line));
      while (early.size() > static_cast<std::size_t>(kMaxEarlyLines)) early.pop_front();
      return;
    }
    pending.push_back(std::move(line));
    // The 64th line flushes at once; otherwise the delay runs from the first pending line. An
    // active timer is not restarted, so a steady trickle of lines cannot keep postponing the
    // write.
    if (pending.size() >= static_cast<std::size_t>(kBatchLines)) {
      flushBuffered();
    } else if (!flushTimer.isActive()) {
      flushTimer.start(kBatchDelay, [this] { flushBuffered(); });
    }
  }

  // Lines already queued for writing are still written.
  void onToggle(bool on) {
    // Clearing the throttles lets the first event after switching back on through, without a
    // suppressed count from the earlier period.
    if (on) return;
    flushTimer.stop();
    pending.clear();
    early.clear();
    throttles.clear();
  }

  // The context to write, or none when the line falls inside its pair's window.
  std::optional<Json> sample(const QString& source, const QString& message, const Json& ctx) {
    const QString key = source + u':' + message;
    return throttles.sample(key, diagnosticWindow(key), ctx);
  }

  void reset() {
    flushTimer.stop();
    chain.clear();
    path.clear();
    everOpened = false;
    early.clear();
    pending.clear();
    bytesSinceCheck = 0;
    lastCheck.reset();
    recreatedCount = 0;
    writeErrorCount = 0;
    lastWriteError.reset();
    throttles.clear();
  }
};

namespace {

// A drained chain never fails, unless its pending writes were abandoned at exit.
QCoro::Task<void> awaitDrained(Future<void> drained) {
  try {
    co_await drained;
  } catch (...) {
  }
}

}  // namespace

PhoneDiagnosticLog& PhoneDiagnosticLog::instance() {
  static PhoneDiagnosticLog log;
  return log;
}

// The listener holds the Impl pointer, whose address stays fixed for as long as the log owns it.
PhoneDiagnosticLog::PhoneDiagnosticLog() : impl_(std::make_unique<Impl>()) {
  impl_->toggle = DiagnosticLoggingConfig::instance().listen([impl = impl_.get()](bool on) { impl->onToggle(on); });
}

// Defined here because unique_ptr needs the complete Impl to delete it.
PhoneDiagnosticLog::~PhoneDiagnosticLog() = default;

QCoro::Task<void> PhoneDiagnosticLog::init() {
  if (auto opened = impl_->ensureFile(); !opened) {
    consoleLog(kDiagnosticsChannel, QStringLiteral("PhoneDiagnosticLog init failed: ") + opened.error(), LogLevel::debug);
    co_return;
  }
  // The early lines are taken only after the file opened; on failure they stay and new ones keep
  // joining them. Moving out leaves emptied entries in the deque, hence the clear() below.
  std::vector<QByteArray> batch(std::make_move_iterator(impl_->early.begin()),
                                std::make_move_iterator(impl_->early.end()));
  impl_->early.clear();
  impl_->appendLines(std::move(batch));
  co_await awaitDrained(impl_->chain.drained());
}

void PhoneDiagnosticLog::add(const QString& source, const QString& message, const Json& ctx) {
  if (!diagnosticsOn()) return;
  try {
    // Sampling comes before the line is built, so a dropped event costs no JSON work. The catch
    // below keeps a failed conversion from reaching the caller.
    auto sampled = impl_->sample(source, message, ctx);
    if (!sampled) return;
    Json line = Json::object();
    line["kind"] = "diagnostic";
    line["recorded_at"] = Clock::current().wallMillis();
    line["source"] = json::toStd(source);
    line["message"] = json::toStd(message);
    if (!sampled->empty()) {
      Json text = Json::object();
      for (const auto& [key, value] : sampled->items()) {
        // A null stays a JSON null, so it can be told from a text value.
        text[key] = value.is_null() ? Json(nullptr) : Json(json::toStd(json::textForm(value)));
      }
      line["ctx"] = std::move(text);
    }
    impl_->appendBestEffort(json::dumpBytes(line));
  } catch (...) {
    consoleLog(kDiagnosticsChannel, QStringLiteral("PhoneDiagnosticLog.add failed: ") + describeError(std::current_exception()),
               LogLevel::debug);
  }
}

void PhoneDiagnosticLog::addStructured(const QString& kind, const Json& fields) {
  if (!diagnosticsOn()) return;
  Json line = Json::object();
  line["kind"] = json::toStd(kind);
  line["recorded_at"] = Clock::current().wallMillis();
  // Fields are copied last, so one named "kind" or "recorded_at" replaces the value set above.
  // Anything but an object adds nothing.
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) line[key] = value;
  }
  impl_->appendBestEffort(json::dumpBytes(line));
}

void PhoneDiagnosticLog::addTelemetryEvent(const TelemetryEvent& event) {
  // Tested here as well as in addStructured, so the event is not serialised while the switch is
  // off.
  if (!diagnosticsOn()) return;
  addStructured(QStringLiteral("telemetry"), Json{{"event", event.toJson()}});
}

void PhoneDiagnosticLog::addActivityEvent(const ActivityEvent& event) {
  if (!diagnosticsOn()) return;
  addStructured(QStringLiteral("activity"), Json{{"event", event.toJson()}});
}

QCoro::Task<void> PhoneDiagnosticLog::flush() {
  if (!diagnosticsOn()) co_return;
  impl_->flushBuffered();
  co_await awaitDrained(impl_->chain.drained());
}

QCoro::Task<Result<QString, QString>> PhoneDiagnosticLog::readText() {
  if (!diagnosticsOn()) co_return QString();
  if (auto opened = impl_->ensureFile(); !opened) co_return fail(opened.error());
  impl_->flushBuffered();
  // enforceCap runs directly here, outside the chain, so the queued appends must finish before it
  // rewrites the file.
  co_await awaitDrained(impl_->chain.drained());
  if (auto capped = impl_->enforceCap(); !capped) {
    consoleLog(kDiagnosticsChannel, QStringLiteral("PhoneDiagnosticLog.readText failed: ") + capped.error(), LogLevel::debug);
    co_return QString();
  }
  QFile file(impl_->path);
  if (!file.open(QIODevice::ReadOnly)) {
    consoleLog(kDiagnosticsChannel, QStringLiteral("PhoneDiagnosticLog.readText failed: cannot read %1: %2")
                             .arg(impl_->path, file.errorString()), LogLevel::debug);
    co_return QString();
  }
  co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<Result<Json, QString>> PhoneDiagnosticLog::snapshot() {
  Json out = Json::object();
  if (!diagnosticsOn()) {
    // The path is given only if a file was opened earlier in this run.
    if (impl_->everOpened) out["path"] = json::toStd(impl_->path);
    out["bytes"] = 0;
    out["modified_ms"] = 0;
    out["max_bytes"] = kMaxBytes;
    out["diagnostic_logging_enabled"] = false;
    out["text"] = "";
    co_return out;
  }
  // Comes before the figures below, so that size, counters and pending counts reflect the writes
  // and any trim this read caused.
  auto text = co_await readText();
  if (!text) co_return fail(text.error());
  const QFileInfo info(impl_->path);
  const bool readable = info.exists();
  out["path"] = json::toStd(impl_->path);
  out["bytes"] = readable ? info.size() : 0;
  out["modified_ms"] = readable ? info.lastModified().toMSecsSinceEpoch() : 0;
  out["max_bytes"] = kMaxBytes;
  out["diagnostic_logging_enabled"] = true;
  out["recreated_count"] = impl_->recreatedCount;
  out["write_error_count"] = impl_->writeErrorCount;
  if (impl_->lastWriteError) out["last_write_error"] = json::toStd(*impl_->lastWriteError);
  out["pending_early_lines"] = impl_->early.size();
  out["pending_buffered_lines"] = impl_->pending.size();
  out["text"] = json::toStd(text.value());
  co_return out;
}

QString PhoneDiagnosticLog::filePath() const { return impl_->path; }

void PhoneDiagnosticLog::resetForTesting() { impl_->reset(); }

}  // namespace wendrake
