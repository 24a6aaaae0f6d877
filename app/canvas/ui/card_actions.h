#pragma once
// A card's actions (open, focus, retract shown as "Minimize", close): the card menu
// a long press opens, the "more" button, and the row of action pills of a tall hero
// card. An action whose callback is absent is not offered at all.

#include <functional>
#include <initializer_list>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include "app/canvas/ui/canvas_glyphs.h"
#include "app/theme/app_theme.h"

class QMenu;

namespace wendrake {

class CanvasStrings;

inline constexpr QRgb kCanvasRed = 0xFFEF4444;

struct CardMenuCallbacks {
  std::function<void()> onOpen;  // required by the card; an empty one does nothing
  std::function<void()> onFocus;
  std::function<void()> onRetract;
  std::function<void()> onClose;
};

// One row of a canvas popup menu: an action, a divider or a disabled header.
struct CanvasMenuEntry {
  enum class Kind { item, divider, header };
  Kind kind = Kind::item;
  QString value;
  double height = 34;
  std::optional<CanvasGlyph> icon;
  double iconSize = 15;
  double gap = 10;  // after the icon or the dot
  std::optional<QColor> dot;  // a dot of 8 in place of an icon
  QString label;
  TextStyle labelStyle;
  QColor colour;
  QString trailing;  // a count after the label
  QColor trailingColour;
  bool trailingLocation = false;  // a my-location mark after the trailing text
  bool enabled = true;
};

// open always; focus and retract when given; a divider of 6 and close when given.
QList<CanvasMenuEntry> canvasCardMenuEntries(const QWidget* context, const QColor& hue,
                                             const CardMenuCallbacks& callbacks);
// "open", "focus", "retract", "close" call their callback when given; anything else does nothing.
void canvasCardMenuSelect(const std::optional<QString>& value, const CardMenuCallbacks& callbacks);

// A menu value and what choosing it runs (nothing when empty).
struct CanvasMenuChoice {
  QLatin1String value;
  const std::function<void()>& run;
};
// Runs the choice listed for `value`; false when none lists it.
bool runCanvasMenuChoice(const QString& value, std::initializer_list<CanvasMenuChoice> choices);

// Pops a menu of `entries` up at `globalPos` over the context's window, in the card
// surface colour, kept inside that window (above its anchor, `anchorHeight` high,
// when it does not fit below); after it closes `onClosed` gets the chosen value (none
// when dismissed) on a later turn. Null without a window to hold it.
QMenu* popupCanvasMenu(QWidget* context, const QList<CanvasMenuEntry>& entries, const QPoint& globalPos,
                       std::function<void(std::optional<QString>)> onClosed, int minWidth = 0, int maxWidth = 0,
                       int anchorHeight = 0);
// The card menu at a global point; the choice runs after the menu has closed.
QMenu* showCanvasCardMenu(QWidget* context, const QPoint& globalPos, const QColor& hue, CardMenuCallbacks callbacks);

// The hero action row's decision for an available width and text scale.
struct HeroPill {
  QString value;
  QString label;
  CanvasGlyph icon = CanvasGlyph::openInFull;
  bool red = false;
};
struct HeroActionPlan {
  QList<HeroPill> pills;  // shown, in order
  bool labelled = false;
  bool morePill = false;   // fewer pills than actions: a trailing "more" pill
  bool plainMore = false;  // not one pill fits: the plain "more" button
};
// label characters x 10.5 x scale + 32 when labelled, else 24.
double heroPillWidth(const QString& label, bool labelled, double textScale);
HeroActionPlan heroActionPlan(double available, double textScale, const CardMenuCallbacks& callbacks,
                              const CanvasStrings& strings);

// The "more" button: three dots (22 x 20) or, as the hero row's "more" pill, a pill
// with a horizontal three-dots icon; either opens the card menu under itself.
class CanvasOverflowMenu : public QAbstractButton {
 public:
  enum class Look { dots, labelledPill, iconPill };
  CanvasOverflowMenu(const QColor& hue, CardMenuCallbacks callbacks, Look look = Look::dots, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  Look look() const { return look_; }
  QMenu* openMenu() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void open();

  QColor hue_;
  CardMenuCallbacks callbacks_;
  Look look_;
  QPointer<QMenu> menu_;
};

// One hero action pill: icon and, when labelled, its label, in the hue or red.
class CanvasActionPill : public QAbstractButton {
 public:
  CanvasActionPill(const HeroPill& pill, bool labelled, const QColor& hue, std::function<void()> onTap,
                   QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const HeroPill& pill() const { return pill_; }
  bool labelled() const { return labelled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HeroPill pill_;
  bool labelled_;
  QColor colour_;
};

// The row of pills (as narrow as its content), a "more" pill when some did not fit,
// or the plain "more" button; empty while the item is closing.
class CanvasHeroActions : public QWidget {
 public:
  CanvasHeroActions(double available, double textScale, bool closing, const QColor& hue, CardMenuCallbacks callbacks,
                    QWidget* parent = nullptr);
  const HeroActionPlan& plan() const { return plan_; }
  QSize sizeHint() const override { return size(); }

 private:
  HeroActionPlan plan_;
};

// Heights of the pieces, shared with the card's layout.
double heroPillHeight(double textScale);

}  // namespace wendrake
