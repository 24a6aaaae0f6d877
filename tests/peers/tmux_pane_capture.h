#pragma once
// One look at a pane: its visible rows with escape sequences (`capture-pane -p -e`)
// and its state (`display-message -p`), taken in one tmux call; and the screen
// frames ("TerminalCheckpoint", "TerminalPatch") built from such looks.

#include <QString>
#include <QStringList>
#include <optional>

#include "runtime/json/json.h"

namespace wendrake::peers {

class TmuxServer;

struct TmuxPaneCapture {
  QString paneId;
  QStringList rows;  // exactly `height` rows
  int width = 80;
  int height = 24;
  int cursorX = 0;
  int cursorY = 0;
  bool cursorVisible = true;
  bool alternateOn = false;
  bool mouseReportingOn = false;
  // Not a tmux format: the daemon sets it from what it followed of the pane's output.
  bool bracketedPasteOn = false;
  bool inMode = false;
  QString paneMode;  // "copy-mode" and the like; empty when none
  QString currentPath;
  qint64 historySize = 0;

  QString content() const { return rows.join(u'\n'); }
  bool sameState(const TmuxPaneCapture& other) const;
};

// None when the pane does not exist or tmux fails.
std::optional<TmuxPaneCapture> captureTmuxPane(const TmuxServer& server, const QString& paneId);

// The "terminal_links" of a screen: web addresses and the names of files and folders
// that exist (relative ones from the pane's folder), with their cells.
Json tmuxTerminalLinks(const TmuxPaneCapture& capture);

// The daemon's hash of a screen's content text.
QString tmuxContentHash(const QString& content);

// What a connection was last sent for its pane: the base of the next patch.
struct SentScreen {
  qint64 seq = 0;
  QString hash;
  TmuxPaneCapture capture;
};

struct ScreenStamp {
  qint64 seq = 0;
  QString streamEpoch;
  qint64 attachGeneration = 0;
};

Json tmuxCheckpointFrame(const TmuxPaneCapture& capture, const ScreenStamp& stamp);
// A "rows" patch of the rows that differ from `base` ("meta" when only the state
// changed); none when nothing changed or when the geometry changed, which needs a
// checkpoint instead.
std::optional<Json> tmuxPatchFrame(const SentScreen& base, const TmuxPaneCapture& capture, const ScreenStamp& stamp);
// Whether a patch can carry the change from `base` to `capture`.
bool tmuxPatchable(const SentScreen& base, const TmuxPaneCapture& capture);

}  // namespace wendrake::peers
