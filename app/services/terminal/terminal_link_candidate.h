#pragma once
// Links found in a pane's rows, or sent ready-made by the daemon or the hub. Columns
// are UTF-16 offsets into the plain text of one row; rows count from 0.

#include <QList>
#include <QString>

namespace wendrake {

struct TerminalLinkSegment {
  int lineIndex = 0;
  int start = 0;
  int end = 0;  // the column after the last; greater than start
  bool operator==(const TerminalLinkSegment&) const = default;
};

struct TerminalLinkCandidate {
  QString target;  // the URL as written, or the (decoded, resolved) path
  bool isUrl = false;
  bool isDir = false;  // reported by the daemon; never set for links found locally
  QList<TerminalLinkSegment> segments;  // one per row covered, in row order; never empty

  int lineIndex() const { return segments.isEmpty() ? 0 : segments.front().lineIndex; }
  bool operator==(const TerminalLinkCandidate&) const = default;
};

// One segment of a candidate seen from its row.
struct TerminalLineLinkMatch {
  int start = 0;
  int end = 0;
  bool isUrl = false;
  QString text;  // the candidate's whole target
  bool operator==(const TerminalLineLinkMatch&) const = default;
};

}  // namespace wendrake
