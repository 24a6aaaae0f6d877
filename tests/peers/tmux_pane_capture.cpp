/*
 * Turns a tmux pane into a value and that value into the frames a client draws from. A capture
 * reads state and rows, and the caller pairs it with a stamp to build either a full checkpoint or
 * a patch against the screen sent before. Both frame kinds share one set of state fields,
 * including the links found in the rows, and both hash the complete content. A patch is possible
 * only while the geometry matches its base; otherwise the caller has to fall back to a checkpoint.
 */
#include "tests/peers/tmux_pane_capture.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "tests/peers/tmux_server.h"

namespace wendrake::peers {
namespace {

// Twelve fields, read by position in captureTmuxPane, so a field added or moved here changes the
// indexes and the size check there. The three mouse flags share one field.
const QString kPaneStateFormat = QStringLiteral(
    "#{pane_width}|||#{pane_height}|||#{cursor_x}|||#{cursor_y}|||#{cursor_flag}|||#{alternate_on}|||"
    "#{pane_in_mode}|||#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}|||#{history_size}|||"
    "#{pane_mode}|||#{scroll_position}|||#{pane_current_path}");

// Handles several flags run together: "000" is false and "010" is true, as one set flag is enough.
bool paneFlag(const QString& field) { return !field.isEmpty() && field != QLatin1String("0") && field.contains(u'1'); }

// The rows as the eye reads them: escape sequences removed.
QString plainRow(const QString& row) {
  // The alternatives cover CSI sequences, OSC strings ended by BEL or ESC backslash, charset
  // selections and two-character escapes. For example, ESC "[1m", "hi", ESC "[0m" leaves "hi". The
  // last class leaves out "[" so that it cannot cut a CSI sequence short.
  static const QRegularExpression escapes(QStringLiteral("\\x1b(\\[[0-9;:?<=>]*[ -/]*[@-~]|\\][^\\x07\\x1b]*(\\x07|\\x1b\\\\)|[()][0-9A-Za-z]|[@-Z\\\\-_])"));
  QString plain = row;
  plain.remove(escapes);
  return plain;
}

}  // namespace

Json tmuxTerminalLinks(const TmuxPaneCapture& c) {
  // Web addresses, and words naming a file or folder that exists, as a daemon on the
  // machine finds them (relative names from the pane's folder).
  static const QRegularExpression url(QStringLiteral("https?://[^\\s'\"<>`]+"));
  // The colon is a separator here, so "main.cpp:12" gives the word "main.cpp" and a separate "12".
  static const QRegularExpression word(QStringLiteral("[^\\s'\"<>`|;:()]+"));
  Json links = Json::array();
  const QDir base(c.currentPath.isEmpty() ? QDir::homePath() : c.currentPath);
  for (qsizetype y = 0; y < c.rows.size(); ++y) {
    const QString row = plainRow(c.rows[y]);
    // Offsets refer to the row without escapes, and the end is exclusive. Only file and folder
    // links pass a resolved path, so web links carry neither "resolved_path" nor "exists".
    auto add = [&](const char* kind, const QString& target, const QString& resolved, qsizetype start, qsizetype end) {
      Json link{{"kind", kind},
                {"target", json::toStd(target)},
                {"segments", Json::array({Json{{"line_index", y}, {"start", start}, {"end", end}}})}};
      if (!resolved.isEmpty()) {
        link["resolved_path"] = json::toStd(resolved);
        link["exists"] = true;
      }
      links.push_back(std::move(link));
    };
    // A word that ends at the cursor is still being typed: each of its prefixes would
    // be an address of its own.
    auto typing = [&](qsizetype rawEnd) { return y == c.cursorY && rawEnd == c.cursorX; };
    QList<std::pair<qsizetype, qsizetype>> taken;
    for (auto it = url.globalMatch(row); it.hasNext();) {
      const auto m = it.next();
      taken.push_back({m.capturedStart(), m.capturedEnd()});
      if (typing(m.capturedEnd())) continue;
      QString target = m.captured();
      while (!target.isEmpty() && QStringLiteral(".,)]}").contains(target.back())) target.chop(1);
      add("url", target, {}, m.capturedStart(), m.capturedStart() + target.size());
    }
    for (auto it = word.globalMatch(row); it.hasNext();) {
      const auto m = it.next();
      // Half-open spans overlap when each starts before the other ends; merely touching does not
      // count.
      const bool inUrl = std::any_of(taken.begin(), taken.end(), [&](const auto& span) {
        return m.capturedStart() < span.second && m.capturedEnd() > span.first;
      });
      if (typing(m.capturedEnd())) continue;
      QString text = m.captured();
      while (!text.isEmpty() && QStringLiteral(".,").contains(text.back())) text.chop(1);
      // A bare word names a file only with an extension or a folder separator.
      if (inUrl || text.size() < 2 || (!text.contains(u'/') && !text.contains(u'.'))) continue;
      // Only the tilde is dropped, so "~/a" becomes the home path followed by "/a". The link's
      // target keeps the text as shown on screen.
      QString path = text.startsWith(QStringLiteral("~/")) ? QDir::homePath() + text.mid(1) : text;
      const QFileInfo info(QDir::isAbsolutePath(path) ? path : base.filePath(path));
      if (!info.exists()) continue;
      add(info.isDir() ? "dir" : "file", text, QDir::cleanPath(info.absoluteFilePath()), m.capturedStart(),
          m.capturedStart() + text.size());
    }
  }
  return links;
}

namespace {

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
  f["terminal_links"] = tmuxTerminalLinks(c);
  return f;
}

}  // namespace

// Compares state only. Row text is left out because tmuxPatchFrame compares it row by row, and a
// changed folder alone does not count as a change.
bool TmuxPaneCapture::sameState(const TmuxPaneCapture& o) const {
  return width == o.width && height == o.height && cursorX == o.cursorX && cursorY == o.cursorY &&
         cursorVisible == o.cursorVisible && alternateOn == o.alternateOn && mouseReportingOn == o.mouseReportingOn &&
         bracketedPasteOn == o.bracketedPasteOn &&
         inMode == o.inMode && paneMode == o.paneMode && historySize == o.historySize;
}

std::optional<TmuxPaneCapture> captureTmuxPane(const TmuxServer& server, const QString& paneId) {
  // The ";" argument makes tmux run both commands in one call, so cursor and size belong to the
  // same moment as the rows. The first output line is the state and the rest is the screen.
  const TmuxCall call = server.run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                    paneId, kPaneStateFormat, QStringLiteral(";"), QStringLiteral("capture-pane"),
                                    QStringLiteral("-p"), QStringLiteral("-e"), QStringLiteral("-t"), paneId});
  if (!call.ok) return std::nullopt;
  const qsizetype firstBreak = call.out.indexOf(u'\n');
  if (firstBreak < 0) return std::nullopt;
  const QStringList state = call.out.left(firstBreak).split(QStringLiteral("|||"));
  if (state.size() != 12) return std::nullopt;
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
  c.currentPath = state[11];
  QString screen = call.out.mid(firstBreak + 1);
  // In copy mode a tmux client shows the history where the mode is scrolled to.
  const int scrolled = state[10].toInt();
  // Negative line numbers reach into the history. With height 24 and a scroll of 10 the range is
  // -10 to 13, again 24 rows. If this second call fails, the live screen from the first one stays.
  if (c.inMode && scrolled > 0 && c.height > 0) {
    const TmuxCall shown = server.run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-e"),
                                       QStringLiteral("-t"), paneId, QStringLiteral("-S"), QString::number(-scrolled),
                                       QStringLiteral("-E"), QString::number(c.height - 1 - scrolled)});
    if (shown.ok) screen = shown.out;
  }
  // Drops just the final line break, which would otherwise split into an extra empty row; blank
  // rows above it survive. The steps below then pad or cut to the pane height, keeping the bottom
  // rows when there are too many.
  if (screen.endsWith(u'\n')) screen.chop(1);
  c.rows = screen.split(u'\n');
  while (c.rows.size() < c.height) c.rows << QString();
  if (c.height > 0 && c.rows.size() > c.height) c.rows = c.rows.mid(c.rows.size() - c.height);
  return c;
}

// Keeps the first 16 hex digits, that is 8 bytes of the digest.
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
  // A default SentScreen has seq 0, meaning nothing was sent yet, so it can never serve as a base.
  return base.seq > 0 && base.capture.rows.size() == capture.rows.size() && base.capture.width == capture.width &&
         base.capture.height == capture.height;
}

std::optional<Json> tmuxPatchFrame(const SentScreen& base, const TmuxPaneCapture& capture, const ScreenStamp& stamp) {
  if (!tmuxPatchable(base, capture)) return std::nullopt;
  Json rows = Json::array();
  for (qsizetype y = 0; y < capture.rows.size(); ++y) {
    // Rows still hold their escape sequences, so a change of colour alone also sends the row.
    if (capture.rows[y] != base.capture.rows[y]) {
      rows.push_back({{"y", static_cast<qint64>(y)}, {"text", json::toStd(capture.rows[y])}});
    }
  }
  // No differing row is not enough to stay silent: a moved cursor still needs a frame, which then
  // goes out as "meta" with an empty row list.
  if (rows.empty() && capture.sameState(base.capture)) return std::nullopt;
  // The hash covers the whole new screen, not just the rows sent, so it describes the result of
  // applying the patch.
  Json f = screenStateFields(capture, stamp, tmuxContentHash(capture.content()), "TerminalPatch");
  // Has to be decided before the rows are moved into the frame on the next line.
  f["patch_kind"] = rows.empty() ? "meta" : "rows";
  f["rows"] = std::move(rows);
  f["base_seq"] = base.seq;
  f["base_hash"] = json::toStd(base.hash);
  return f;
}

}  // namespace wendrake::peers
