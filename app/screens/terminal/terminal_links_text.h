#pragma once
// The links text of a terminal screen: the scrollback history followed by the
// visible rows, with the link candidates (found on the visible rows) moved down by
// the number of history lines. Published for the context rows after a 250 ms quiet
// period, or at once; an unchanged text and list is never republished, and an
// equal list keeps the published list (listeners may compare shared data). The text
// is kept as its two parts and joined when read, so a frame costs no copy of the
// history.

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

inline constexpr Millis kLinksTextQuiet{250};

// The text when the history is none or empty; the history when the text is empty;
// else the history, "\n" and the text.
QString terminalLinksTextFor(const QString& text, const std::optional<QString>& history);

struct TerminalLinksData {
  std::optional<QString> history;
  QString screen;
  std::optional<QList<TerminalLinkCandidate>> candidates;

  QString text() const { return terminalLinksTextFor(screen, history); }
  // The same text (whichever parts make it) and equal candidates.
  bool operator==(const TerminalLinksData& other) const;
};
// The candidates shifted down by the history's line count (its "\n"-separated parts).
std::optional<QList<TerminalLinkCandidate>> terminalLinkCandidatesForLinksText(
    const std::optional<QList<TerminalLinkCandidate>>& candidates, const std::optional<QString>& history);

class TerminalLinksText {
 public:
  // `usable` is asked when the quiet period ends; false drops the publish.
  explicit TerminalLinksText(std::function<bool()> usable);

  void schedule(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
                const std::optional<QString>& history);
  void setNow(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
              const std::optional<QString>& history);
  void dispose();

  ValueHolder<TerminalLinksData>& data() { return data_; }
  const TerminalLinksData& published() const { return data_.value(); }
  bool isPending() const { return timer_.isActive(); }

 private:
  TerminalLinksData dataFor(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
                            const std::optional<QString>& history);
  void setPending(TerminalLinksData next);
  void publishPending();

  std::function<bool()> usable_;
  ValueHolder<TerminalLinksData> data_{TerminalLinksData{}};
  TerminalLinksData pending_;
  // The line count of the last history whose candidates were moved, by identity.
  QString countedHistory_;
  int countedLines_ = 0;
  Timer timer_;
};

}  // namespace wendrake
