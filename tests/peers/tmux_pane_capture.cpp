#include "tests/peers/tmux_pane_capture.h"

#include <QCryptographicHash>

#include "tests/peers/tmux_server.h"

namespace wendrake::peers {
namespace {

const QString kPaneStateFormat = QStringLiteral(
    "#{pane_width}|||#{pane_height}|||#{cursor_x}|||#{cursor_y}|||#{cursor_flag}|||#{alternate_on}|||"
    "#{pane_in_mode}|||#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}|||#{history_size}|||"
    "#{pane_mode}|||#{scroll_position}");

bool paneFlag(const QString& field) { return !field.isEmpty() && field != QLatin1String("0") && field.contains(u'1'); }

Json screenStateFields(const TmuxPaneCapture& c, const ScreenStamp& stamp, const QString& hash, const char* type) {
  Json f = Json::object();
  f["type"] = type;
  f["pane_id"] = json::toStd(c.paneId);
  f["seq"] = stamp.seq;
  f["stream_epoch"] = json::toStd(stamp.streamEpoch);
  f["journal_end"] = 0;
  f["pane_width"] = c.width;
  f["pane_height"] = c.height;
  f["cursor_x"] = c.cursorX;
  f["cursor_y"] = c.cursorY;
  f["cursor_visible"] = c.cursorVisible;
  f["alternate_on"] = c.alternateOn;
  f["bracketed_paste_on"] = c.bracketedPasteOn;
  f["mouse_reporting_on"] = c.mouseReportingOn;
  f["scrollback_mode"] = "auto";
  f["rows_from_bottom"] = 0;
  f["history_size"] = c.historySize;
  f["content_hash"] = json::toStd(hash);
  // Not read by the client, which stamps its own generation; kept for tracing.
  f["attach_generation"] = stamp.attachGeneration;
  f["pane_mode"] = json::toStd(c.paneMode);
  return f;
}

}  // namespace

bool TmuxPaneCapture::sameState(const TmuxPaneCapture& o) const {
  return width == o.width && height == o.height && cursorX == o.cursorX && cursorY == o.cursorY &&
         cursorVisible == o.cursorVisible && alternateOn == o.alternateOn && mouseReportingOn == o.mouseReportingOn &&
         bracketedPasteOn == o.bracketedPasteOn &&
         inMode == o.inMode && paneMode == o.paneMode && historySize == o.historySize;
}

std::optional<TmuxPaneCapture> captureTmuxPane(const TmuxServer& server, const QString& paneId) {
  const TmuxCall call = server.run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                    paneId, kPaneStateFormat, QStringLiteral(";"), QStringLiteral("capture-pane"),
                                    QStringLiteral("-p"), QStringLiteral("-e"), QStringLiteral("-t"), paneId});
  if (!call.ok) return std::nullopt;
  const qsizetype firstBreak = call.out.indexOf(u'\n');
  if (firstBreak < 0) return std::nullopt;
  const QStringList state = call.out.left(firstBreak).split(QStringLiteral("|||"));
  if (state.size() != 11) return std::nullopt;
  TmuxPaneCapture c;
  c.paneId = paneId;
  c.width = state[0].toInt();
  c.height = state[1].toInt();
  c.cursorX = state[2].toInt();
  c.cursorY = state[3].toInt();
  c.cursorVisible = state[4] == QLatin1String("1");
  c.alternateOn = state[5] == QLatin1String("1");
  c.inMode = state[6] == QLatin1String("1");
  c.mouseReportingOn = paneFlag(state[7]);
  c.historySize = state[8].toLongLong();
  c.paneMode = state[9];
  QString screen = call.out.mid(firstBreak + 1);
  // In copy mode a tmux client shows the history where the mode is scrolled to.
  const int scrolled = state[10].toInt();
  if (c.inMode && scrolled > 0 && c.height > 0) {
    const TmuxCall shown = server.run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-e"),
                                       QStringLiteral("-t"), paneId, QStringLiteral("-S"), QString::number(-scrolled),
                                       QStringLiteral("-E"), QString::number(c.height - 1 - scrolled)});
    if (shown.ok) screen = shown.out;
  }
  if (screen.endsWith(u'\n')) screen.chop(1);
  c.rows = screen.split(u'\n');
  while (c.rows.size() < c.height) c.rows << QString();
  if (c.height > 0 && c.rows.size() > c.height) c.rows = c.rows.mid(c.rows.size() - c.height);
  return c;
}

QString tmuxContentHash(const QString& content) {
  return QString::fromLatin1(
      QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

Json tmuxCheckpointFrame(const TmuxPaneCapture& capture, const ScreenStamp& stamp) {
  const QString content = capture.content();
  Json f = screenStateFields(capture, stamp, tmuxContentHash(content), "TerminalCheckpoint");
  f["content"] = json::toStd(content);
  return f;
}

bool tmuxPatchable(const SentScreen& base, const TmuxPaneCapture& capture) {
  return base.seq > 0 && base.capture.rows.size() == capture.rows.size() && base.capture.width == capture.width &&
         base.capture.height == capture.height;
}

std::optional<Json> tmuxPatchFrame(const SentScreen& base, const TmuxPaneCapture& capture, const ScreenStamp& stamp) {
  if (!tmuxPatchable(base, capture)) return std::nullopt;
  Json rows = Json::array();
  for (qsizetype y = 0; y < capture.rows.size(); ++y) {
    if (capture.rows[y] != base.capture.rows[y]) {
      rows.push_back({{"y", static_cast<qint64>(y)}, {"text", json::toStd(capture.rows[y])}});
    }
  }
  if (rows.empty() && capture.sameState(base.capture)) return std::nullopt;
  Json f = screenStateFields(capture, stamp, tmuxContentHash(capture.content()), "TerminalPatch");
  f["patch_kind"] = rows.empty() ? "meta" : "rows";
  f["rows"] = std::move(rows);
  f["base_seq"] = base.seq;
  f["base_hash"] = json::toStd(base.hash);
  return f;
}

}  // namespace wendrake::peers
