/*
 * Two probes that only write records and change nothing on screen. The first turns the stage's
 * size and the view's grid into a jitter log note on each call with a real size, then into a
 * resize record unless its key equals the last one. The second follows the height of the
 * terminal's box while voice input records and reports a move to telemetry, held back by a time
 * gap and a smallest step. Both read their inputs from the screen state and keep the last reported
 * values in the probe itself.
 */
#include "app/screens/terminal/terminal_frame_layout_probe.h"

#include <cmath>

#include "app/providers/asr_provider.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/diagnostics/layout_jitter_log.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/voice/asr_notifier.h"

namespace wendrake {

namespace terminal_frame_layout_probe_detail {

// Lines of the text minus the run of blank ones at its end.
int filledLineCount(const QStringList& lines) {
  // Blank lines between filled ones still count: "a", "", "b", "", "" gives 3, and a text of blank
  // lines alone gives 0.
  int n = static_cast<int>(lines.size());
  while (n > 0 && lines.at(n - 1).trimmed().isEmpty()) --n;
  return n;
}

double oneDecimal(double v) { return std::round(v * 10) / 10; }

}  // namespace terminal_frame_layout_probe_detail

using terminal_frame_layout_probe_detail::filledLineCount;
using terminal_frame_layout_probe_detail::oneDecimal;

void TerminalFrameLayoutProbe::_debugViewportLayout(QSize size) {
  // A stage without an area has no layout to judge, so it leaves neither a note nor a key.
  if (size.width() <= 0 || size.height() <= 0) return;
  const TerminalViewData& v = s_.viewData();
  const QString pane = s_._attachedPaneId().value_or(QString());
  const double lineHeight = s_._lineHeight.value();
  std::optional<int> painted;
  std::optional<int> underfill;
  // Without a measured line height both values stay empty: the record then lacks their fields and
  // the key takes -1.
  if (lineHeight > 0) {
    painted = static_cast<int>(std::lround(v.paneHeight * lineHeight));
    // A grid of 24 rows at 20.0 paints 480, so a stage 500 high is underfilled by 20. A grid
    // taller than the stage gives 0, not a negative number.
    underfill = std::max(0, size.height() - *painted);
  }
  const QStringList lines = v.content.split(QLatin1Char('\n'));
  const int filled = filledLineCount(lines);
  QString note = QStringLiteral("%1x%2 grid=%3x%4 fill=%5/%4")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(v.paneWidth)
                     .arg(v.paneHeight)
                     .arg(filled);
  if (underfill) note += QStringLiteral(" under=%1").arg(*underfill);
  if (v.alternateOn) note += QStringLiteral(" alt");
  // The note comes before the key check, so repeated layouts still reach the jitter log.
  LayoutJitterLog::instance().note(QStringLiteral("term.stage"), note);
  // The content's length counts in whole thousands, so growing from 1200 to 1900 characters keeps
  // the key, while going from 1900 to 2000 changes it. A changed latency alone also makes a new
  // key.
  const QString key = QStringLiteral("%1:%2x%3:%4x%5:%6:%7:%8:%9")
                          .arg(pane)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(v.paneWidth)
                          .arg(v.paneHeight)
                          .arg(v.content.size() / 1000)
                          .arg(v.latency)
                          .arg(v.alternateOn ? QStringLiteral("true") : QStringLiteral("false"))
                          .arg(underfill.value_or(-1));
  if (key == _lastViewportLayoutKey) return;
  _lastViewportLayoutKey = key;
  Json ctx{{"paneId", pane.toStdString()},  {"viewportW", size.width()},     {"viewportH", size.height()},
           {"viewCols", v.paneWidth},       {"viewRows", v.paneHeight},     {"contentLen", v.content.size()},
           {"filledRows", filled},          {"parsedRows", lines.size()},   {"latencyMs", v.latency},
           {"alternateOn", v.alternateOn}};
  if (painted) ctx["paintedH"] = *painted;
  if (underfill) ctx["underfillPx"] = *underfill;
  s_._debugResize(QStringLiteral("stage_viewport_layout"), ctx);
}

void TerminalFrameLayoutProbe::_probeTerminalBoxJitter(int paneRows, double boxHeight) {
  if (!s_.container_ || !s_.container_->state(asrProvider).recording) {
    // Forgetting the height makes the first record of the next recording report a change of 0
    // instead of a jump from an old layout.
    _prevBoxHeight = -1.0;
    return;
  }
  const qint64 now = Clock::current().wallMillis();
  if (now - _lastBoxJitterProbeMs <= 79) return;
  // The comparison is with the last reported height, not the last seen one, so slow drift adds up:
  // from 100.0, a box at 100.2 is skipped and one at 100.4 is reported.
  if (_prevBoxHeight >= 0 && std::abs(boxHeight - _prevBoxHeight) < 0.3) return;
  const double previous = _prevBoxHeight;
  _lastBoxJitterProbeMs = now;
  _prevBoxHeight = boxHeight;
  const double lineHeight = s_._lineHeight.value() > 0 ? s_._lineHeight.value() : 20.0;
  Telemetry::instance().info(QStringLiteral("asr.composer_jitter"), QStringLiteral("terminal_box"),
                             Json{{"boxHeight", oneDecimal(boxHeight)},
                                  {"prevBoxHeight", oneDecimal(previous)},
                                  {"dHeight", oneDecimal(previous < 0 ? 0.0 : boxHeight - previous)},
                                  {"paneRows", paneRows},
                                  {"gridHeight", oneDecimal(paneRows * lineHeight)},
                                  {"lineHeight", std::round(lineHeight * 100) / 100}});
}

}  // namespace wendrake
