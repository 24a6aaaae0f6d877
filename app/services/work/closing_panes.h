#pragma once
// Panes being closed. ClosingPanes holds the local marks made when a close starts:
// a pane id with the names its machine goes by (connection id, name, hub node),
// counting for 30 s and swept at the latest 31 s after the latest mark or sweep. Its
// published state is a revision raised on every change. PaneClosingView joins the
// marks with the hub's own closing markers from the pane projections.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "runtime/clock/timer.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

inline constexpr Millis kClosingMarkLife{30'000};
inline constexpr Millis kClosingSweepDelay{31'000};

class ClosingPanes final : public Notifier<int> {
 public:
  ClosingPanes() = default;

  // Nothing for a blank pane id or when no name is left after trimming.
  void mark(const QString& paneId, const QStringList& names);
  // Removes every mark of the pane that shares a name with `names`.
  void clear(const QString& paneId, const QStringList& names);
  bool isClosing(const QString& paneId, const QStringList& names) const;
  // No pane is marked: isClosing answers false for every pane.
  bool noMarks() const { return marks_.empty(); }

  int revision() const { return state(); }

 private:
  struct LocalMark {
    QString paneId;
    QSet<QString> keys;
    Millis expiresAt{0};  // monotonic
  };
  static QSet<QString> _keys(const QStringList& names);
  void _scheduleSweep();
  void _sweep();
  void _bump() { setState(state() + 1); }

  std::vector<LocalMark> marks_;
  Timer sweep_;
};

struct PaneClosingView {
  // machine name (lower case) + ":" + pane id, for every pane the hub reports closing.
  QSet<QString> closingKeys;
  const ClosingPanes* holder = nullptr;  // the container's; null reads as no marks
  int revision = 0;

  // Entries that are none or blank are left out; with none left, not closing.
  bool isClosing(const std::optional<QString>& paneId, const std::vector<std::optional<QString>>& names) const;
  // Nothing is closing: isClosing answers false for every pane (callers with many
  // panes skip building the names).
  bool nothingClosing() const { return closingKeys.isEmpty() && (!holder || holder->noMarks()); }

  bool operator==(const PaneClosingView& other) const {
    return closingKeys == other.closingKeys && holder == other.holder && revision == other.revision;
  }
};

}  // namespace wendrake
