#pragma once
// A card's window in miniature: every pane of the window as a rounded box in its
// proportions, the card's own pane in the project colour.

#include <optional>

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "app/canvas/core/canvas_item.h"

namespace wendrake {

class CanvasPaintSink;

inline constexpr double kMiniMapWidth = 26;
inline constexpr double kMiniMapHeight = 18;

class MiniMapPainter {
 public:
  MiniMapPainter(QList<PaneBox> panes, std::optional<QString> activePaneId, QColor hue, QColor outline);

  // Any size of at least 1 x 1; nothing for no boxes or bounds without area.
  void paint(CanvasPaintSink& sink, const QSizeF& size) const;
  bool shouldRepaint(const MiniMapPainter& previous) const;
  // The outline colour of a theme: inkFaint at alpha 0.45.
  static QColor outlineOf(const QColor& inkFaint);

 private:
  bool sameLayout(const MiniMapPainter& other) const;

  QList<PaneBox> panes_;
  std::optional<QString> activePaneId_;
  QColor hue_;
  QColor outline_;
};

// Always 26 x 18; empty without panes. Colours come from the theme when painting.
class CanvasPaneMiniMap : public QWidget {
 public:
  explicit CanvasPaneMiniMap(QWidget* parent = nullptr);
  void setPanes(const QList<PaneBox>& panes, const std::optional<QString>& activePaneId, const QColor& hue);
  QSize sizeHint() const override { return QSize(26, 18); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<PaneBox> panes_;
  std::optional<QString> activePaneId_;
  QColor hue_;
};

}  // namespace wendrake
