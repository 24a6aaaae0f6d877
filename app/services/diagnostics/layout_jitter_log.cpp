#include "app/services/diagnostics/layout_jitter_log.h"

#include <algorithm>

#include "app/services/diagnostics/jitter_probe.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {
namespace {

bool jitterSwitchOn() { return DiagnosticLoggingConfig::instance().enabled(); }

}  // namespace

LayoutJitterLog& LayoutJitterLog::instance() {
  static LayoutJitterLog* log = new LayoutJitterLog;  // lives for the process
  return *log;
}

qint64 LayoutJitterLog::nowMs() { return Clock::current().wallMicros() / 1000; }

QString LayoutJitterLog::_n(double value) {
  QString text = QString::number(value, 'f', 1);
  if (text.endsWith(QLatin1String(".0"))) text.chop(2);
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

QString LayoutJitterLog::_fmtRect(const QRectF& r) {
  return _n(r.left()) + QLatin1Char(',') + _n(r.top()) + QLatin1Char(' ') + _n(r.width()) + QLatin1Char('x') +
         _n(r.height());
}

void LayoutJitterLog::note(const QString& region, const QString& value) {
  if (!jitterSwitchOn()) return;
  _observe(region, value, std::nullopt);
}

void LayoutJitterLog::rect(const QString& region, const std::optional<QRectF>& r) {
  if (!jitterSwitchOn()) return;
  _observe(region, r ? _fmtRect(*r) : QStringLiteral("hidden"), r);
}

void LayoutJitterLog::event(const QString& region, const QString& message, const Json& ctx) {
  if (!jitterSwitchOn()) return;
  QString text = message;
  if (ctx.is_object() && !ctx.empty()) {
    QStringList parts;
    for (auto it = ctx.begin(); it != ctx.end(); ++it) {
      parts << QString::fromStdString(it.key()) + QLatin1Char('=') + json::textForm(it.value());
    }
    text += QLatin1Char(' ') + parts.join(QLatin1Char(' '));
  }
  _record(region, text, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt);
}

void LayoutJitterLog::_observe(const QString& region, const QString& text, const std::optional<QRectF>& r) {
  auto it = lastValues_.find(region);
  if (it != lastValues_.end() && *it == text) return;
  std::optional<QString> previous;
  std::optional<QRectF> previousRect;
  if (it != lastValues_.end()) {
    previous = *it;
    previousRect = lastRects_.value(region);
    *it = text;
  } else {
    lastValues_.insert(region, text);
  }
  lastRects_.insert(region, r);
  if (previous) {
    _record(region, *previous + QStringLiteral("→") + text, previous, previousRect, false, text, r);
  }
}

void LayoutJitterLog::RegionStat::extend(const std::optional<QRectF>& r) {
  if (!r) return;
  const double top = r->top();
  const double height = r->bottom() - r->top();
  minTop = minTop ? std::min(*minTop, top) : top;
  maxTop = maxTop ? std::max(*maxTop, top) : top;
  minHeight = minHeight ? std::min(*minHeight, height) : height;
  maxHeight = maxHeight ? std::max(*maxHeight, height) : height;
}

void LayoutJitterLog::RegionStat::seen(const QString& value, const std::optional<QRectF>& r, bool isEvent) {
  last = value;
  ++changes;
  if (isEvent) ++events;
  extend(r);
}

Json LayoutJitterLog::RegionStat::summary() const {
  Json out = Json::object();
  out["n"] = changes;
  if (events > 0) out["events"] = events;
  out["first"] = first.toStdString();
  out["last"] = last.toStdString();
  if (minTop && maxTop && *maxTop - *minTop > 0.05) {
    out["travel"] = QString::number(*maxTop - *minTop, 'f', 1).toStdString();
  }
  if (minHeight && maxHeight && *maxHeight - *minHeight > 0.05) {
    out["breathe"] = QString::number(*maxHeight - *minHeight, 'f', 1).toStdString();
  }
  return out;
}

void LayoutJitterLog::_record(const QString& region, const QString& text, const std::optional<QString>& from,
                              const std::optional<QRectF>& fromRect, bool isEvent, const std::optional<QString>& to,
                              const std::optional<QRectF>& toRect) {
  const qint64 now = nowMs();
  if (burstStart_ == 0) {
    burstStart_ = now;
    changeCount_ = 0;
    trailDropped_ = 0;
    trail_.clear();
    regions_.clear();
  }
  ++changeCount_;
  auto it = std::find_if(regions_.begin(), regions_.end(), [&](const auto& entry) { return entry.first == region; });
  if (it == regions_.end()) {
    RegionStat stat;
    stat.first = from.value_or(text);
    stat.last = stat.first;
    stat.extend(fromRect);
    regions_.emplace_back(region, std::move(stat));
    it = std::prev(regions_.end());
  }
  it->second.seen(to.value_or(text), toRect, isEvent);
  _appendTrail(region + QLatin1Char(' ') + text, now - burstStart_);
  if (now - burstStart_ < kUnsettledMs) {
    settleTimer_.start(Millis(kSettleMs), [this] { _flush(false); });
  } else {
    _flush(true);
  }
}

void LayoutJitterLog::_appendTrail(const QString& key, qint64 offset) {
  if (!trail_.empty() && lastKey_ && *lastKey_ == key) {
    ++lastKeyRepeats_;
    // Concatenated, never arg(): a key may itself hold "%1".
    trail_.back() = QLatin1Char('+') + QString::number(lastKeyOffset_) + QLatin1Char(' ') + key + QStringLiteral(" ×") +
                    QString::number(lastKeyRepeats_ + 1) + QStringLiteral(" over ") +
                    QString::number(offset - lastKeyOffset_) + QStringLiteral("ms");
    return;
  }
  if (trailChars_ < kMaxTrailChars) {
    const QString text = QLatin1Char('+') + QString::number(offset) + QLatin1Char(' ') + key;
    trail_.push_back(text);
    trailChars_ += text.size();
    lastKey_ = key;
    lastKeyOffset_ = offset;
    lastKeyRepeats_ = 0;
  } else {
    ++trailDropped_;
  }
}

void LayoutJitterLog::_flush(bool unsettled) {
  settleTimer_.stop();
  if (burstStart_ == 0) return;
  Json regions = Json::object();
  for (const auto& [label, stat] : regions_) {
    if (stat.changes >= 1) regions[label.toStdString()] = stat.summary();
  }
  const std::vector<QString> trail = std::move(trail_);
  const int changes = changeCount_;
  const int dropped = trailDropped_;
  const qint64 start = burstStart_;
  burstStart_ = 0;
  trail_.clear();
  regions_.clear();
  changeCount_ = 0;
  trailDropped_ = 0;
  trailChars_ = 0;
  lastKeyRepeats_ = 0;
  lastKey_.reset();
  if (changes == 0) return;
  if (reportCount_ >= kMaxReports) return;
  ++reportCount_;

  Json report = Json::object();
  report["ms"] = nowMs() - start;
  report["changes"] = changes;
  report["regions"] = std::move(regions);
  Json trailJson = Json::array();
  for (const QString& t : trail) trailJson.push_back(t.toStdString());
  report["trail"] = std::move(trailJson);
  if (dropped > 0) report["trail_dropped"] = dropped;
  if (unsettled) report["unsettled"] = true;
  if (reportCount_ == kMaxReports) report["budget_exhausted"] = true;
  _telemetryEmit(unsettled || changes > 2, report);
}

void LayoutJitterLog::_telemetryEmit(bool loud, const Json& report) {
  PhoneDiagnosticLog::instance().addStructured(QStringLiteral("layout_jitter"), report);
  Json ctx = Json::object();
  ctx["ms"] = report["ms"];
  ctx["changes"] = report["changes"];
  QStringList labels;
  for (auto it = report["regions"].begin(); it != report["regions"].end(); ++it) {
    labels << QString::fromStdString(it.key());
  }
  ctx["regions"] = labels.join(QLatin1Char(',')).toStdString();
  const Json& trail = report["trail"];
  ctx["first"] = trail.empty() ? Json(nullptr) : trail[0];
  if (report.contains("unsettled")) ctx["unsettled"] = true;
  if (loud) {
    Telemetry::instance().info(QStringLiteral("layout.jitter"), QStringLiteral("settle"), ctx);
  } else {
    Telemetry::instance().debug(QStringLiteral("layout.jitter"), QStringLiteral("settle"), ctx);
  }
}

void LayoutJitterLog::_sample() {
  if (!jitterSwitchOn() || probes_.empty()) return;
  const std::vector<JitterProbe*> probes = probes_;
  for (JitterProbe* probe : probes) {
    if (std::find(probes_.begin(), probes_.end(), probe) == probes_.end()) continue;
    const std::optional<QRectF> r = probe->currentRect();
    if (!jitterSwitchOn()) break;
    _observe(probe->region(), r ? _fmtRect(*r) : QStringLiteral("hidden"), r);
  }
}

void LayoutJitterLog::addProbe(JitterProbe* probe) {
  if (std::find(probes_.begin(), probes_.end(), probe) == probes_.end()) probes_.push_back(probe);
  if (!frameCallbackRegistered_) {
    frameCallbackRegistered_ = true;
    frameCallback_ = FrameScheduler::instance().addPersistentFrameCallback([this](Millis) { _sample(); });
  }
}

void LayoutJitterLog::removeProbe(JitterProbe* probe) {
  auto it = std::find(probes_.begin(), probes_.end(), probe);
  if (it == probes_.end()) return;
  probes_.erase(it);
  rect(probe->region(), std::nullopt);
  lastValues_.remove(probe->region());
  lastRects_.remove(probe->region());
  if (probes_.empty()) _flush(false);
}

void LayoutJitterLog::resetForTesting() {
  settleTimer_.stop();
  lastValues_.clear();
  lastRects_.clear();
  burstStart_ = 0;
  changeCount_ = 0;
  regions_.clear();
  trail_.clear();
  trailDropped_ = 0;
  trailChars_ = 0;
  lastKey_.reset();
  lastKeyRepeats_ = 0;
  reportCount_ = 0;
}

}  // namespace wendrake
