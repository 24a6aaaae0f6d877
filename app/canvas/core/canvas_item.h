#pragma once
// The plain records of the canvas: one card (CanvasItem) per work row, its status and
// age bucket, the pane geometry of its window, a pane's reading-order address and
// the feed the canvas shows. All are values; a changed item is a new copy.

#include <cstdint>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/models/work_close_target.h"
#include "app/models/work_list_item.h"

namespace wendrake {

// Positions are stored and compared; the order is fixed.
enum class CellStatus : std::uint8_t { needsYou, running, idle, closed, unreachable, captured, neutral, closing };

struct CellStatusFacts {
  // closed, unreachable and closing withhold the work actions of a card.
  static bool blocksWorkActions(CellStatus status);
  // The packing weight of the status: needsYou 5 ... closing 0.7.
  static double weight(CellStatus status);
  // How strongly a card (or row) of the status shows its project colour.
  static double identityStrength(CellStatus status);
};

// The card status of the work row status of the same name.
CellStatus cellStatusOf(WorkRowStatus status);

enum class AgeBucket : std::uint8_t { now, minutes, hours, days, older };

// 1.3, 1.15, 1.0, 0.85, 0.75.
double ageFactor(AgeBucket bucket);
// Minutes of a short age text ("now", "5m", "1.5h", "2d", "30s", "1w"); the largest
// finite double when the text carries no age.
double ageMinutes(const QString& ageText);
AgeBucket ageBucketOf(const QString& ageText);

// "CellStatus.needsYou", "AgeBucket.minutes": the texts the layout signature is built of.
QString toString(CellStatus status);
QString toString(AgeBucket bucket);

// One pane of the window a card stands for, in character cells.
struct PaneBox {
  QString paneId;
  double left = 0;
  double top = 0;
  double cols = 0;
  double rows = 0;
  bool operator==(const PaneBox&) const = default;
};

// Where a pane sits in its multiplexer; ordered in reading order.
struct CellAddress {
  QString machine;
  QString session;
  int window = 0;
  int top = 0;
  int left = 0;

  bool operator==(const CellAddress&) const = default;
  // Machine and session by code units, then window, top and left.
  int compareTo(const CellAddress& other) const;
  // "CellAddress(m/s/0 @left,top)".
  QString toString() const;
};

size_t qHash(const CellAddress& address, size_t seed = 0);

struct CanvasItem;

// The fields a copy may replace; each left none keeps its value.
struct CanvasItemCopy {
  std::optional<CellStatus> status;
  std::optional<QList<PaneBox>> panes;
  std::optional<std::optional<QString>> activePaneId;
};

struct CanvasItem {
  QString id;
  QString project;
  QString title;
  QString englishTitle;
  std::optional<QString> titleEmoji;
  std::optional<QString> summary;
  CellStatus status = CellStatus::idle;
  std::optional<QString> paneId;
  std::optional<WorkCloseTarget> closeTarget;
  QString agent;
  std::optional<QString> machine;
  bool live = false;
  QString ageText;
  qint64 lastSeen = 0;  // milliseconds since the Unix epoch; 0 when unknown
  QList<PaneBox> panes;
  std::optional<QString> activePaneId;

  CanvasItem copyWith(const CanvasItemCopy& changes = {}) const;
  // 1 while the window's panes are not known.
  int paneCount() const { return panes.isEmpty() ? 1 : static_cast<int>(panes.size()); }
  // Status weight x (1 + 0.15 per extra pane) x the age factor.
  double weight() const;

  bool operator==(const CanvasItem&) const = default;
};

struct CanvasFeed {
  QList<CanvasItem> items;  // feed order
  QStringList projects;     // colony order, "Unsorted" last when present
  // Grows whenever something that moves the layout changed; copies keep it.
  qint64 revision = 0;
  bool operator==(const CanvasFeed&) const = default;
};

// The project of items whose row has none.
inline QString unsortedProject() { return QStringLiteral("Unsorted"); }

}  // namespace wendrake
