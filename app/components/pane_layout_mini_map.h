#pragma once
// A thumbnail of a tmux window's pane layout: each pane a rectangle scaled from its
// cells, the active one tinted in the accent, ids without "%" where they fit.

#include <optional>

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace wendrake {

// One pane's place in its window, in cells.
struct PaneSlot {
  QString id;  // "%3"
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PaneSlot&) const = default;
};

struct MiniMapCell {
  QString id;
  QRectF rect;
  QString label;  // empty: no label fits
  double fontSize = 0;
  bool active = false;
};

inline constexpr double kMiniMapFontStart = 8;
inline constexpr double kMiniMapFontMin = 5;
inline constexpr double kMiniMapFontStep = 0.5;
inline constexpr double kMiniMapLabelInset = 1.5;
inline constexpr double kMiniMapMinLabelBox = 9;

// The rectangles of `panes` in a box of `size`; no cells when the bounds are under a cell.
// `fits` says whether a label fits a rectangle at a font size (tests pass a fixed rule).
using MiniMapFits = bool (*)(const QString& label, double fontSize, const QSizeF& room);
QList<MiniMapCell> layoutMiniMap(const QList<PaneSlot>& panes, const QString& activePaneId, const QSizeF& size,
                                 MiniMapFits fits = nullptr);

class PaneLayoutMiniMap : public QWidget {
  Q_OBJECT
 public:
  explicit PaneLayoutMiniMap(QWidget* parent = nullptr);

  void setPanes(const QList<PaneSlot>& panes, const QString& activePaneId);
  void setAccent(const QColor& accent);
  void setDark(bool dark);
  void setWindowLabel(const std::optional<QString>& label);
  const QList<PaneSlot>& panes() const { return panes_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<PaneSlot> panes_;
  QString activePaneId_;
  QColor accent_;
  bool dark_ = true;
  QString windowLabel_;
};

}  // namespace wendrake
