#pragma once
// The pieces that make project regions legible: the colony flag (project name and
// count, fold disclosure, needs-you pill while folded, project menu), the aggregate
// cell that stands for several packed-together items, and the space rail that maps
// every region and the part in view onto a thin strip.

#include <functional>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QImage>
#include <QWidget>

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/pack_types.h"
#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/card_actions.h"

class QMenu;

namespace wendrake {

class AnimationController;
class CanvasStrings;

// The colour of a project on the canvas: its colony hue for the context's theme.
QColor hueOf(const QWidget* context, const QStringList& paletteAxis, const QString& project);

struct FlagDestination {
  int count = 0;
  QColor hue;
  QString project;
};

struct ColonyFlagInput {
  QString project;
  int count = 0;
  QColor hue;
  bool active = false;
  std::function<void()> onNew;
  std::function<void()> onRename;
  std::function<void()> onClose;
  QList<FlagDestination> destinations;
  std::function<void(const QString& project)> onGo;
  bool folded = false;
  std::function<void()> onToggleFold;
  int needsYou = 0;
  bool compact = false;
};

// Commands given, or another project to go to.
bool colonyFlagHasMenu(const ColonyFlagInput& input);
QList<CanvasMenuEntry> colonyFlagMenuEntries(const QWidget* context, const ColonyFlagInput& input);
// "new", "rename", "close" call their command; "go:" + name calls onGo with the name.
void colonyFlagMenuSelect(const std::optional<QString>& value, const ColonyFlagInput& input);
// The pill's text: the count alone when compact, else "{count} need(s) you".
QString attentionPillText(const CanvasStrings& strings, int count, bool compact);

class ColonyFlag : public QWidget {
 public:
  explicit ColonyFlag(QWidget* parent = nullptr);
  ~ColonyFlag() override;
  // While the project menu is open the new input waits until it closes.
  void setInput(ColonyFlagInput input);
  const ColonyFlagInput& input() const { return input_; }

  QAbstractButton* disclosure() const { return disclosure_; }
  QAbstractButton* menuButton() const { return menuButton_; }
  QWidget* attentionPill() const { return pill_; }
  // Whether the label shows its dot and wide padding at the current width.
  bool labelIsWide() const { return labelWide_; }
  QMenu* openMenu() const { return menu_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void placeChildren();
  void openProjectMenu();
  void paintLabel(QPainter& painter, const QRectF& rect) const;

  ColonyFlagInput input_;
  QPointer<QAbstractButton> disclosure_;
  QPointer<QAbstractButton> menuButton_;
  QPointer<QWidget> pill_;
  QPointer<QMenu> menu_;
  // An input that arrived while the project menu was open; taken once it closes, so
  // a reflow never pulls the button out from under the open menu.
  std::optional<ColonyFlagInput> heldInput_;
  QRectF labelRect_;
  mutable std::optional<QSize> sizeHint_;
  // The label as last painted, reused until the flag is rebuilt.
  QImage label_;
  QRect labelArea_;
  bool labelWide_ = true;
  double turn_ = 0;  // disclosure rotation, in turns
  std::unique_ptr<AnimationController> rotation_;
};

// "{machine} unreachable" when the first member has a machine and every member is
// unreachable on it; "idle" otherwise (also without members).
QString aggregateLabel(const CanvasStrings& strings, const QList<CanvasItem>& members);

class AggregateCell : public QWidget {
 public:
  AggregateCell(int count, QColor hue, QList<CanvasItem> members, std::function<void()> onTap,
                QWidget* parent = nullptr);
  // Height inside the inset, border and padding.
  double innerHeight() const { return height() - 5.0 - 16.0; }
  bool showsBars() const { return innerHeight() > 72; }
  double countSize() const { return showsBars() ? 20 : 15; }
  int barCount() const { return showsBars() ? static_cast<int>(std::min<qsizetype>(members_.size(), 8)) : 0; }
  QString label() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int count_;
  QColor hue_;
  QList<CanvasItem> members_;
  std::function<void()> onTap_;
};

struct RailSegment {
  QString project;
  QRectF rect;
  QColor colour;
};

struct SpaceRailInput {
  InsertionMap<QString, PackRect> bands;  // the atlas's band of each project
  double columnHeight = 0;
  QStringList projects;
  QStringList paletteAxis;
  double viewTop = 0;  // camera offset, column coordinates
  double viewHeight = 0;
  bool operator==(const SpaceRailInput&) const = default;
};

inline constexpr double kSpaceRailWidth = 14;

// Segments of the projects that have a band, in project order, for a rail `railHeight` tall.
QList<RailSegment> spaceRailSegments(const SpaceRailInput& input, double railHeight, bool dark);
QRectF spaceRailFrame(const SpaceRailInput& input, double railHeight);

class SpaceRail : public QWidget {
 public:
  explicit SpaceRail(QWidget* parent = nullptr);
  void setInput(SpaceRailInput input);
  const SpaceRailInput& input() const { return input_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintSegments(QPainter& painter, bool dark) const;

  SpaceRailInput input_;
  // The segments as last painted; camera frames only move the frame over them.
  QImage segments_;
  bool segmentsDark_ = false;
  TallOutline frame_;
};

}  // namespace wendrake
