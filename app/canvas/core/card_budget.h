#pragma once
// What a canvas card of a given size can hold: its geometry, which content features
// (state line, English title, gist, meta chips, mini-map, machine footer, hero
// actions) it offers, which it gives up so that the title keeps its lines, the
// height a card needs and the height that shows its whole title. The card draws
// exactly this; packing asks the same rules for card heights.
//
// Every text is measured with QTextLayout wrapped at a width (at most 8 lines), a
// line being the style's size x its line height x the text scale. Measurements go
// through an optional memo that the caller owns for one pack and then drops, so a
// changed font or text scale never reuses a stale answer.

#include <cstdint>
#include <functional>
#include <optional>

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/canvas/core/canvas_item.h"
#include "app/theme/app_theme.h"

namespace wendrake {

// Line counts and one-line widths by (text, style, width, scale).
class CardMeasureMemo {
 public:
  void clear();
  int size() const { return static_cast<int>(lines_.size() + widths_.size()); }

 private:
  friend class CardTextMeasure;
  QHash<QString, int> lines_;
  QHash<QString, double> widths_;
};

// The text-measure port of the budget: the ambient families and text scale, and the
// memo of the pack in progress (none: every call lays out afresh).
class CardTextMeasure {
 public:
  // No families: the interface families of `Fonts`.
  explicit CardTextMeasure(double textScale = 1.0, QStringList families = {}, CardMeasureMemo* memo = nullptr);

  double textScale() const { return scale_; }
  const QStringList& families() const { return families_; }
  CardMeasureMemo* memo() const { return memo_; }

  // The font of a style at the text scale (fractional sizes kept, letter spacing set).
  QFont font(const TextStyle& style) const;
  // One line's height: size x line height (1 when unset) x scale.
  double lineHeight(const TextStyle& style) const;
  // Lines of the text wrapped at `width`, at most `maxLines`; 0 for no width.
  int lineCount(const QString& text, const TextStyle& style, double width, int maxLines) const;
  // The width of the text on one line.
  double singleLineWidth(const QString& text, const TextStyle& style) const;

 private:
  QString key(const QString& text, const TextStyle& style, double width, int maxLines) const;

  double scale_ = 1.0;
  QStringList families_;
  CardMeasureMemo* memo_ = nullptr;
};

// Bits of CardNeed::flags; the mini-map and the machine footer are not flags.
enum CardFeature : std::uint8_t {
  kCardStateLine = 1 << 0,
  kCardGist = 1 << 1,
  kCardMetaChips = 1 << 2,
  kCardEnglishTitle = 1 << 3,
  kCardHeroActions = 1 << 4,
};

struct CardNeed {
  double height = 0;
  unsigned flags = 0;
  bool has(CardFeature feature) const { return (flags & feature) != 0; }
  bool operator==(const CardNeed&) const = default;
};

// The box of a card W x H, as both the budget and the card compute it.
struct CardGeometry {
  double outer = 2.5;  // each side
  double w = 0;
  double h = 0;
  bool tiny = false;
  bool wide = false;
  double pad = 8;  // inner padding, each side
  double border = 1;
  double strip = 4;
  double contentWidth = 0;  // cw
  double gistWidth = 0;     // gw
  double contentHeight = 0;  // L, in unscaled units
  double runControl = 20;
  // Stacked and under 78 high.
  bool shortForm() const { return !wide && h < 78; }
};

// What one card shows at its size after shedding.
struct CardPlan {
  CardGeometry geometry;
  double topRow = 20;  // tr
  bool stateLine = false;
  bool englishTitle = false;
  int gistLines = 0;  // 0..2
  bool metaChips = false;
  int metaChipRows = 1;
  bool miniMap = false;        // at the foot of a stacked card
  bool machineFooter = false;  // machine chip row at the foot
  bool heroActions = false;
  bool badgeInTopRow = false;
  int titleLines = 1;  // at least 1
  int titleLinesTotal = 1;
};

class CardBudget {
 public:
  // Size 19 (hero) or 14.5, weight 700, line height 1.2.
  static TextStyle titleStyle(bool hero);
  static TextStyle englishTitleStyle(bool hero);
  static TextStyle stateLineStyle(bool hero);
  static TextStyle gistStyle();
  static TextStyle badgeStyle();
  static TextStyle chipStyle();

  // 0 for a missing or blank emoji, else the style's size (14 unset) x 1.55 + 6.
  static double indentFor(const std::optional<QString>& emoji, const TextStyle& style);
  // A secondary text that is not blank and differs from the trimmed title.
  static bool showsSecondary(const QString& title, const std::optional<QString>& secondary);

  static CardGeometry geometry(bool hero, double width, double height, double textScale);

  // The cumulative heights of the text's lines at the width (at most 8); [0] for
  // no width or no line.
  static QList<double> _titleLineCost(const CardTextMeasure& measure, const QString& text, const TextStyle& style,
                                      double width);
  // Lines of the gist at the width, at least 1; 1 for no width.
  static int _gistLines(const CardTextMeasure& measure, const QString& text, int maxLines, double width);
  static double _badgeTextWidth(const CardTextMeasure& measure, const QString& text);

  // The height the card needs and the features that height keeps; none without room.
  static std::optional<CardNeed> _cardNeed(const CardTextMeasure& measure, const CanvasItem& item, bool hero,
                                           double width, double height);
  // The height to give a card offered width x height: shrinks toward its need
  // without losing a feature, 137 as the fallback, at most four rounds.
  static double cellFitHeight(const CardTextMeasure& measure, bool hero, const CanvasItem& item, double width,
                              double height);
  // cellFitHeight's rounds over any need function (the card's need at a height).
  static double fitHeightOver(const std::function<std::optional<CardNeed>(double height)>& needAt, double height);
  // The height a plain card needs to show its whole title; 0 without room.
  static double cellTitleFloor(const CardTextMeasure& measure, const std::optional<QString>& titleEmoji,
                               bool hasMachine, const QString& title, double height, double width);

  // What the card draws at this size.
  static CardPlan plan(const CardTextMeasure& measure, const CanvasItem& item, bool hero, double width,
                       double height);
};

}  // namespace wendrake
