#pragma once
// Finds parts of the screen that do not hold still. Screens name regions with short
// dotted labels and report their current value (note), rectangle (rect, or a
// JitterProbe around them) or a discrete happening (event). Each change opens or
// extends a burst; a burst is reported once, as a "layout_jitter" line of the phone
// log and a "layout.jitter" / "settle" telemetry event, when it settles (450 ms
// without a change) or runs 6 s. At most 200 reports per process. Gated by the
// diagnostic switch. An unchanged value costs one look-up and one comparison.

#include <optional>
#include <type_traits>
#include <vector>

#include <QHash>
#include <QRectF>
#include <QString>

#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

namespace wendrake {

class JitterProbe;

class LayoutJitterLog {
 public:
  static constexpr qint64 kSettleMs = 450;
  static constexpr qint64 kUnsettledMs = 6000;
  static constexpr int kMaxReports = 200;
  static constexpr qint64 kMaxTrailChars = 4000;

  static LayoutJitterLog& instance();

  void note(const QString& region, const QString& value);
  template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
  void note(const QString& region, N value) {
    note(region, QString::number(value));
  }
  // A null rectangle reads "hidden".
  void rect(const QString& region, const std::optional<QRectF>& rect);
  // Recorded as a change without comparing: the message, then " key=value" per entry.
  void event(const QString& region, const QString& message, const Json& ctx = Json::object());

  void addProbe(JitterProbe* probe);
  void removeProbe(JitterProbe* probe);

  int reportCount() const { return reportCount_; }
  bool burstOpen() const { return burstStart_ != 0; }

  // "10,20.5 300x40": one decimal, a final ".0" dropped.
  static QString _fmtRect(const QRectF& rect);
  static QString _n(double value);

  // Tests only: forgets every value, burst and report; probes stay.
  void resetForTesting();

 private:
  LayoutJitterLog() = default;

  struct RegionStat {
    QString first;
    QString last;
    int changes = 0;
    int events = 0;
    std::optional<double> minTop, maxTop, minHeight, maxHeight;
    void seen(const QString& value, const std::optional<QRectF>& rect, bool isEvent);
    void extend(const std::optional<QRectF>& rect);
    Json summary() const;
  };

  void _observe(const QString& region, const QString& text, const std::optional<QRectF>& rect);
  void _record(const QString& region, const QString& text, const std::optional<QString>& from,
               const std::optional<QRectF>& fromRect, bool isEvent, const std::optional<QString>& to,
               const std::optional<QRectF>& toRect);
  void _appendTrail(const QString& key, qint64 offset);
  void _flush(bool unsettled);
  void _telemetryEmit(bool loud, const Json& report);
  void _sample();
  static qint64 nowMs();

  QHash<QString, QString> lastValues_;
  QHash<QString, std::optional<QRectF>> lastRects_;
  std::vector<JitterProbe*> probes_;
  bool frameCallbackRegistered_ = false;
  Subscription frameCallback_;

  qint64 burstStart_ = 0;
  int changeCount_ = 0;
  std::vector<std::pair<QString, RegionStat>> regions_;  // first-seen order
  std::vector<QString> trail_;
  int trailDropped_ = 0;
  qint64 trailChars_ = 0;
  std::optional<QString> lastKey_;
  qint64 lastKeyOffset_ = 0;
  int lastKeyRepeats_ = 0;
  Timer settleTimer_;
  int reportCount_ = 0;
};

}  // namespace wendrake
