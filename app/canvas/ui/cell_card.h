#pragma once
// One canvas card: a rounded box in the project colour with a strip along its start
// edge, a top row of status marks and actions, the title block and, as its size
// allows (CardBudget), a state line, the English title, the gist, hero action pills,
// chips and the pane mini-map. The card decides only what to show; taps, long
// presses, hovers and menu choices become the callbacks it was given.

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/card_budget.h"
#include "app/canvas/ui/canvas_text.h"
#include "app/canvas/ui/card_actions.h"
#include "app/theme/identity_skin.h"

namespace wendrake {

class AnimationController;
class Timer;
struct CanvasTokens;

struct CellCardCallbacks {
  std::function<void()> onOpen;
  std::function<void()> onRun;
  std::function<void()> onFocus;
  std::function<void()> onRetract;
  std::function<void()> onClose;
  // The item id and the card's box in global coordinates.
  std::function<void(const QString& id, const QRect& globalRect)> onHoverEnter;
  std::function<void()> onHoverExit;
};

struct CellCardInput {
  CanvasItem item;
  QColor hue;
  bool hero = false;
  bool hovered = false;
  CellCardCallbacks callbacks;
};

enum class CardForm { stacked, wide, shortForm };

// The frame of a card at rest (what the decoration animates toward).
struct CardFrameLook {
  BoxDecoration skin;
  QColor strip;
  double stripWidth = 4;
  double stripRadius = 8;
  bool shaded = true;  // every card but the hero
  QColor shade;
  QColor titleInk;
  bool operator==(const CardFrameLook&) const = default;
};

// The decoration of a card in a project's colours (also for other screens' cards).
BoxDecoration canvasCardSkin(const CanvasTokens& tokens, const QColor& hue, double emphasis = 1, bool hero = false,
                             double weight = 1);
CardFrameLook cardFrameLook(const CanvasTokens& tokens, const CellCardInput& input, double boxHeight);
// The hero's glow and drop shadow around its box, for the view that draws the card
// to paint beneath it (they reach past the card's own bounds).
void paintHeroShadows(QPainter& painter, const QRectF& box, const QColor& hue);
// The square of a status mark: the icon (size) in the colour at the status emphasis.
void paintCanvasStatusGlyph(QPainter& painter, CellStatus status, const QColor& colour, double iconSize,
                            const QPointF& topLeft);

// Whether a paint draws the card's text from the shapes it kept (until its size,
// input, text scale or language changes) or wraps, elides and shapes it afresh.
// Both draw the same pixels.
enum class CardTextPaint { kept, afresh };

// A long press is a press held this long without moving past the drag distance.
inline constexpr int kCardLongPressMs = 500;
inline constexpr int kCardDecorationMs = 420;

class CellCard : public QWidget {
  Q_OBJECT

 public:
  explicit CellCard(QWidget* parent = nullptr);
  ~CellCard() override;

  void setInput(CellCardInput input);
  const CellCardInput& input() const { return input_; }

  CardForm form() const { return form_; }
  const CardPlan& plan() const { return plan_; }
  CardFrameLook frameLook() const;
  bool hasMoreButton() const { return more_ != nullptr; }
  CanvasOverflowMenu* moreButton() const { return more_; }
  CanvasHeroActions* heroActions() const { return heroActions_; }
  bool shroudShown() const { return input_.item.status == CellStatus::closing; }
  int shortTitleLines() const { return shortTitleLines_; }
  // The card menu opened by the last long press, while it is open.
  QMenu* openMenu() const { return menu_; }

  // Paints the card at its current size (no child widgets) with the frame at rest.
  void paintCard(QPainter& painter, const CanvasTokens& tokens, CardTextPaint text = CardTextPaint::kept) const;
  // Shaped draws the card holds now.
  qsizetype keptTextShapes() const { return textCache_.size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class CellCardAccessible;
  void relayout();
  // Makes the card's buttons when what they offer changed, and places them; a sync
  // that hands the card only new callbacks keeps the buttons (and a click under way).
  void rebuildChildren();
  CardMenuCallbacks forwardedMenu() const;
  void animateFrame();
  void openMenuAt(const QPoint& globalPos);
  void tap();
  struct TextPen;
  // The card's own pixels onto `painter` as it stands (a transparent layer or not).
  void paintCardLayer(QPainter& painter, const CanvasTokens& tokens, CardTextPaint text) const;
  void paintInterior(QPainter& painter, const CanvasTokens& tokens, const TextPen& text) const;
  void paintStacked(QPainter& painter, const CanvasTokens& tokens, const QRectF& content, bool wide,
                    const TextPen& text) const;
  void paintShort(QPainter& painter, const CanvasTokens& tokens, const QRectF& content, const TextPen& text) const;
  void paintShroud(QPainter& painter, const CanvasTokens& tokens, const QRectF& interior, const TextPen& text) const;
  void dropKeptText();
  QRectF boxRect() const;
  QRectF contentRect() const;
  QRectF interiorRect() const;

  CellCardInput input_;
  CardPlan plan_;
  CardForm form_ = CardForm::stacked;
  int shortTitleLines_ = 1;
  double textScale_ = 1;
  QPointer<CanvasOverflowMenu> more_;
  QPointer<CanvasHeroActions> heroActions_;
  QPointer<QWidget> runHit_;
  QPointer<QMenu> menu_;
  // What the buttons were made for; equal shapes keep the buttons.
  struct ChildShape {
    bool run = false;
    bool more = false;
    bool hero = false;
    bool focus = false;
    bool retract = false;
    bool close = false;
    double columnWidth = 0;
    double textScale = 0;
    QRgb hue = 0;
    QString texts;  // the action labels they show, so a language switch remakes them
    bool operator==(const ChildShape&) const = default;
  };
  std::optional<ChildShape> childShape_;
  // The frame drawn now, and where it is going.
  std::optional<CardFrameLook> shownFrom_;
  std::unique_ptr<AnimationController> frameAnimation_;
  std::unique_ptr<AnimationController> spinner_;
  std::unique_ptr<Timer> longPress_;
  QPoint pressPos_;
  QPoint pressGlobal_;
  bool pressed_ = false;
  bool longPressed_ = false;
  bool hasInput_ = false;
  // The card as last painted at rest: a frame that only moves the card (a camera
  // step, a glide) repaints it from here instead of shaping and filling it again.
  struct Painted {
    QImage image;
    qreal dpr = 0;
    double textScale = 0;
    QRgb surface = 0;
    qint64 bytes = 0;
  };
  void dropPainted();
  Painted painted_;
  // The text of the card shaped and measured at its current size and text scale.
  mutable CanvasTextCache textCache_;
  mutable CardMeasureMemo textMemo_;
};

}  // namespace wendrake
