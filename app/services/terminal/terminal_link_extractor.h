#pragma once
// Web addresses, file addresses and paths in a pane's plain rows, including links
// that tmux wrapped at the pane width and paths split across a panel's frame; the
// ready-made "terminal_links" lists of the daemon and the hub; and the process-wide
// cache of which paths exist on a machine.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

struct TerminalLinkExtractor {
  static QList<TerminalLinkCandidate> extractFromLines(const QStringList& rows);
  // None when the value is not a list. An item's field of the wrong type fails the
  // whole value; a "url" item whose target is not http(s) is dropped with a log line.
  static Result<std::optional<QList<TerminalLinkCandidate>>, QString> candidatesFromWire(const Json& value);
  static QList<TerminalLinkCandidate> shiftCandidateLines(const QList<TerminalLinkCandidate>& candidates, int n);
  // Per row, sorted by start, without overlaps.
  static QMap<int, QList<TerminalLineLinkMatch>> matchesByLineFromCandidates(
      const QList<TerminalLinkCandidate>& candidates);
  static QMap<int, QList<TerminalLineLinkMatch>> matchesByLine(const QStringList& rows);
  static QList<TerminalLineLinkMatch> matchesForLine(const QStringList& rows, int row);
  // The line of a ":line" or ":line:column" suffix when above 0.
  static std::optional<int> pathLineNumber(const QString& target);
  // A "file:" URL of this machine ("localhost" or no authority) as its decoded path.
  static std::optional<QString> fileUrlToPath(const QString& url);
  static bool isBlockedPath(const QString& path);
};

// Whether paths exist on a machine, per connection; positive answers live 60 s,
// negative ones 5 s, at most 256 entries. Event-loop only.
class PathExistenceCache {
 public:
  using Lookup = std::function<QCoro::Task<std::optional<QString>>()>;
  static constexpr Millis kFoundAge{60'000};
  static constexpr Millis kMissingAge{5'000};
  static constexpr int kMaxEntries = 256;

  static PathExistenceCache& instance();

  // The resolved path of a fresh entry; none when there is none or it says missing.
  std::optional<QString> peek(const QString& connectionId, const QString& path);
  // A fresh entry's answer, or the lookup's; concurrent callers share one lookup.
  // A failed lookup stores nothing and fails every caller that shares it.
  Future<std::optional<QString>> resolve(const QString& connectionId, const QString& path, Lookup lookup);

  int entryCount() const { return int(entries_.size()); }

 private:
  struct Entry {
    QString key;
    std::optional<QString> resolved;
    Millis storedAt;
    bool fresh(Millis now) const { return now - storedAt < (resolved ? kFoundAge : kMissingAge); }
  };
  struct InFlight {
    QString key;
    Future<std::optional<QString>> future;
  };
  void store(const QString& key, std::optional<QString> resolved);

  std::vector<Entry> entries_;  // oldest first
  std::vector<InFlight> inFlight_;
};

}  // namespace wendrake
