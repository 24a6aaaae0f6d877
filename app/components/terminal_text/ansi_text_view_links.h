#pragma once
// Links and image paths of the terminal text view: daemon links remembered per row
// with the row's text, local detection whose paths show only once the machine
// confirms them (at most 8 lookups in flight, the rest queued), the images named
// on the rows, and which link a tap opens. One instance belongs to one shown pane.

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/models/terminal_image_ref.h"
#include "app/services/terminal/row_texts.h"
#include "app/services/terminal/terminal_link_candidate.h"

namespace wendrake {

struct AnsiTextViewInputs;

// Whether image previews can be fetched from the machine, and a path's extension.
// Without one (the neutral default) image previews are off.
class TerminalFilePreviewGate {
 public:
  virtual ~TerminalFilePreviewGate() = default;
  virtual bool isAvailable() const = 0;
  // Lower case, without the dot; empty when the path has none.
  virtual QString extensionOfPath(const QString& path) const = 0;
};

using TerminalLinkRows = QMap<int, QList<TerminalLineLinkMatch>>;

class AnsiTextViewLinks {
 public:
  static constexpr int kMaxLookupsInFlight = 8;
  static constexpr int kMaxPublishedImages = 12;
  static constexpr int kTapReachColumns = 3;
  static constexpr double kOnlyLinkMarginBefore = 32;
  static constexpr double kOnlyLinkMarginAfter = 48;

  // `rebuild` runs when a lookup found a path, so the next build shows its link.
  AnsiTextViewLinks(const AnsiTextViewInputs& inputs, std::function<void()> rebuild);
  ~AnsiTextViewLinks();

  // Matches by document row for the lines; `documentKey` names the document (0: none),
  // a new key for every new document.
  TerminalLinkRows rawMatchesByLine(bool enabled, quint64 documentKey, RowTexts plainLines,
                                    int candidateOffset);
  // The matches to show and open; paths of untrusted matches only once resolved.
  QList<TerminalLineLinkMatch> findLinkMatches(const QList<TerminalLineLinkMatch>& matches, bool trusted);
  QList<TerminalImageRef> imageRefsForMatches(const QList<TerminalLineLinkMatch>& matches, int row,
                                              const TerminalFilePreviewGate& gate);
  // Opens the link in reach of x (pixels from the row's first cell); true when a
  // link was in reach (opened, or its opener is none).
  bool openLinkNearOffset(const QString& rowText, const QList<TerminalLineLinkMatch>& matches, double x,
                          double cellWidth);
  // A daemon URL is opened only when it is http(s) and the document text under its
  // segments, joined, spells its target.
  bool daemonUrlMatchesText(const TerminalLineLinkMatch& match, int documentRow, RowTexts plainLines,
                            int candidateOffset) const;
  // Drops the daemon and local memos; remembered daemon links and path answers stay.
  void clearMemos();

  int lookupsInFlight() const { return inFlight_; }
  int lookupsQueued() const { return int(queue_.size()); }
  bool hasResolution(const QString& text) const { return resolutions_.contains(text); }

  static QString stripLineColSuffix(const QString& text);

 private:
  struct StableRow {
    QString rowText;
    QList<TerminalLineLinkMatch> matches;
  };
  void ensurePathResolved(const QString& text);
  void startLookup(const QString& text);
  void lookupDone();

  const AnsiTextViewInputs& in_;
  std::function<void()> rebuild_;
  QHash<QString, std::optional<QString>> resolutions_;
  QMap<int, StableRow> stable_;
  std::optional<QList<TerminalLinkCandidate>> daemonSource_;
  int daemonOffset_ = 0;
  TerminalLinkRows daemonMatches_;
  quint64 localSource_ = 0;
  TerminalLinkRows localMatches_;
  int inFlight_ = 0;
  std::deque<QString> queue_;
  QHash<QString, bool> requested_;  // queued or in flight
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
