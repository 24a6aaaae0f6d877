/*
 * Decides which parts of a card are shown at a given size, and how low its cell can get before it
 * loses one of them. offerFor derives the geometry and the features the size offers, roomFor turns
 * them into heights, and shedAndRestore gives features up in favour of the title. plan returns the
 * outcome for one size, while cellFitHeight asks _cardNeed again at ever lower heights. Both go
 * through the same helpers, so a changed height or threshold affects the two together. Text is
 * measured by CardTextMeasure, which can keep its results in a memo.
 */
#include "app/canvas/core/card_budget.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextLayout>

#include "runtime/ui/fonts.h"

namespace wendrake {
namespace {

constexpr int kMaxMeasuredLines = 8;

// The thresholds of content height L (unscaled) at which each feature is offered,
// and the floors a kept feature sets on a card's need.
struct BudgetThresholds {
  // Thresholds are compared with the height inside the padding divided by the text scale, so
  // larger text reaches fewer features at the same card size.
  double stateLine = 78;       // L > 78
  double englishTitle = 118;   // L >= 118
  double gistStacked = 132;    // L > 132
  double gistWide = 105;       // L > 105
  double metaChips = 130;      // L > 130
  double heroActions = 167;    // L > 167
  double tiny = 132;           // h below
  double tinyWidth = 168;      // w below
  double shortForm = 78;       // stacked h below
  double wideAspect = 1.4;
  double wideWidth = 460;
  // Floors (x scale, plus 2p + 2o).
  double floorGistStacked = 132.5;
  // Floors lie half a unit above the thresholds that are tested with >, and equal the threshold
  // for the English title, which is tested with >=. A card cut down to a floor therefore still
  // gets the feature offered; change the two values together.
  double floorGistWide = 105.5;
  double floorMetaChips = 130.5;
  double floorStateLine = 78.5;
  double floorEnglishTitle = 118;
  double floorHeroActions = 167.5;
  // The height cellFitHeight falls back to when the exact need would lose a feature.
  double fallbackHeight = 137;
};
constexpr BudgetThresholds kBudget{};

constexpr double kSideColumn = 121;  // 104 column, 8 gap, 1 rule, 8 gap
constexpr double kTitleGap = 5;      // between the top row and the title
constexpr double kGistLine = 16.1;   // 11.5 x 1.4
constexpr double kGistInset = 4;
constexpr double kChipLine = 14.25;  // chip text line with its padding
// An estimate per character, used to choose the number of chip rows without measuring the text.
constexpr double kChipCharWidth = 9.5;
constexpr double kMiniMapFoot = 22;
constexpr double kBadgeRow = 13.5;
constexpr double kHeroActionLine = 15.75;
constexpr int kFitRounds = 4;

double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  // Without a primary screen or with an unusable value, 96 keeps the division in
  // CardTextMeasure::font valid.
  return dpi > 0 ? dpi : 96.0;
}

// The values that can be given up, in the order they are given up.
struct ShedValues {
  bool metaChips = false;
  bool englishTitle = false;
  // The number of gist lines, 0 to 2; the other values are plain switches.
  int gist = 0;
  bool stateLine = false;
  bool miniMap = false;
};

// Heights that decide the title's room for one card.
struct RoomParts {
  double base = 0;  // h - 2p - 2b - tr - 5 - hero actions
  double stateLine = 0;
  double englishTitle = 0;
  double gistLine = 0;
  double metaChips = 0;
  double footer = 0;  // 0: no machine footer
  bool hasFooter = false;
  // Running totals, not single heights: entry i is the height of i + 1 title lines, such as 17.4,
  // 34.8, 52.2.
  QList<double> cost;

  // Meta chips, machine footer and mini map share one slot, and only the first one present takes
  // height. Giving up the mini map under a footer therefore frees nothing.
  double foot(const ShedValues& v) const {
    if (v.metaChips) return metaChips;
    if (hasFooter) return footer;
    if (v.miniMap) return kMiniMapFoot;
    return 0;
  }
  double spent(const ShedValues& v) const {
    double used = 0;
    if (v.stateLine) used += stateLine;
    if (v.englishTitle) used += englishTitle;
    if (v.gist > 0) used += v.gist * gistLine + kGistInset;
    return used + foot(v);
  }
  int fits(const ShedValues& v) const {
    const double room = base - spent(v);
    int n = 0;
    for (double c : cost) {
      // The costs rise, so the first line that does not fit ends the count. The result can be 0;
      // callers raise it to 1.
      if (c > room) break;
      ++n;
    }
    return n;
  }
};

// Gives features up until the title's lines fit, then brings back each one whose
// return costs the title no line.
ShedValues shedAndRestore(const RoomParts& room, ShedValues values) {
  const int all = static_cast<int>(room.cost.size());
  // Holds the complete set as it was before each step, so restoring a snapshot brings back what
  // its step gave up together with what later steps gave up.
  QList<ShedValues> before;
  for (int step = 0; step < 6; ++step) {
    if (room.fits(values) >= all) break;
    before.append(values);
    switch (step) {
      case 0: values.metaChips = false; break;
      case 1: values.englishTitle = false; break;
      case 2: values.gist = std::min(values.gist, 1); break;
      case 3: values.gist = 0; break;
      case 4: values.stateLine = false; break;
      case 5: values.miniMap = false; break;
    }
  }
  const int settled = room.fits(values);
  // Tried from the last step back to the first, against the lines reached after shedding. Take a
  // hero title of four 22.8 lines with a base of 67 and a state line of 21: 46 left shows two
  // lines, and 67 without the state line still shows two, so the state line returns.
  for (auto it = before.crbegin(); it != before.crend(); ++it) {
    const ShedValues current = values;
    values = *it;
    if (room.fits(values) < settled) values = current;
  }
  return values;
}

bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// The features as first offered and the heights they take, shared by the card and
// its need.
struct Offer {
  CardGeometry g;
  double s = 1;
  bool stateLine = false;
  bool englishTitle = false;
  bool gistOffered = false;
  bool metaChips = false;
  int metaRows = 1;
  bool miniMap = false;
  bool heroActions = false;
  double topRow = 20;
  double titleWidth = 0;
  double stateLineH = 0;
  double englishTitleH = 0;
  double metaChipsH = 0;
  double footerH = 0;
  double heroActionsH = 0;
  bool badgeFits(const CardTextMeasure& m, const CanvasItem& item, bool stateShown) const {
    if (item.agent.trimmed().isEmpty() || g.wide || g.tiny) return false;
    // Keeps 24 units free unless hero actions are shown, and 24 more when a status other than
    // running or idle has no state line to show it.
    const double a = heroActions ? 0 : 24;
    const double c = (!stateShown && item.status != CellStatus::running && item.status != CellStatus::idle) ? 24 : 0;
    return g.contentWidth - g.runControl - a - c >= CardBudget::_badgeTextWidth(m, item.agent) + 10;
  }
};

Offer offerFor(const CardTextMeasure& m, const CanvasItem& item, bool hero, double width, double height) {
  Offer o;
  o.s = m.textScale();
  o.g = CardBudget::geometry(hero, width, height, o.s);
  const double s = o.s;
  const double L = o.g.contentHeight;
  const bool stacked = !o.g.wide;
  o.stateLine = L > kBudget.stateLine;
  o.englishTitle = L >= kBudget.englishTitle && CardBudget::showsSecondary(item.title, item.englishTitle);
  o.gistOffered = (stacked ? L > kBudget.gistStacked : L > kBudget.gistWide) && !blank(item.summary);
  o.metaChips = stacked && L > kBudget.metaChips;
  o.miniMap = stacked && !item.panes.isEmpty();
  o.heroActions = hero && L > kBudget.heroActions;
  if (item.machine) {
    // At scale 1 a machine name of 6 characters and an age of 2 need 76 + 16 + 19 + 12 = 123
    // units, so one row is enough from a content width of 155.
    const double need = (2 + item.machine->size()) * kChipCharWidth * s + 12 + 4 +
                        item.ageText.size() * kChipCharWidth * s + 12;
    o.metaRows = need > o.g.contentWidth - 32 ? 2 : 1;
  }
  o.stateLineH = (hero ? 12 : 11) * 1.5 * s + 3;
  o.englishTitleH = (hero ? 12.5 : 11) * 1.5 * s;
  // At scale 1 one row takes 32.25 units and two rows take 55.5, the extra 3 being the gap between
  // them.
  o.metaChipsH = o.metaRows * (kChipLine * s + 6) + 12 + 3 * (o.metaRows - 1);
  o.footerH = std::max(kChipLine * s + 6, 18.0) + 4;
  o.heroActionsH = std::max(kHeroActionLine * s, 12.0) + 16;
  // Depends on the geometry and heroActions set above. The row height is fixed from the state line
  // as offered, before shedding, because the room that shedding works with already subtracts it.
  o.topRow = o.badgeFits(m, item, o.stateLine) ? std::max(o.g.runControl, kBadgeRow * s + 4) : o.g.runControl;
  // Starts from the gist width, so a wide card's title also leaves the side column free.
  o.titleWidth = o.g.gistWidth - 2 - CardBudget::indentFor(item.titleEmoji, CardBudget::titleStyle(hero));
  return o;
}

RoomParts roomFor(const Offer& o, const QList<double>& cost, bool footer) {
  RoomParts r;
  r.base = o.g.h - 2 * o.g.pad - 2 * o.g.border - o.topRow - kTitleGap - (o.heroActions ? o.heroActionsH : 0);
  r.stateLine = o.stateLineH;
  r.englishTitle = o.englishTitleH;
  r.gistLine = kGistLine * o.s;
  r.metaChips = o.metaChipsH;
  r.footer = o.footerH;
  r.hasFooter = footer;
  r.cost = cost;
  return r;
}

}  // namespace

void CardMeasureMemo::clear() {
  lines_.clear();
  widths_.clear();
}

CardTextMeasure::CardTextMeasure(double textScale, QStringList families, CardMeasureMemo* memo)
    : scale_(textScale > 0 ? textScale : 1.0), families_(std::move(families)), memo_(memo) {
  // An empty list falls back to the interface font's families, so font() has a family to set when
  // the style names none.
  if (families_.isEmpty()) families_ = Fonts::interface(11).families();
}

QFont CardTextMeasure::font(const TextStyle& style) const {
  QFont f;
  f.setFamilies(style.family.isEmpty() ? families_ : QStringList{style.family});
  const double px = style.size.value_or(14.0) * scale_;
  // Sizes are set in points because Qt takes pixel sizes as whole numbers only: 14.5 px at 96 dpi
  // becomes 10.875 pt. The lower bound keeps the size positive, as Qt requires.
  f.setPointSizeF(std::max(0.5, px * 72.0 / logicalDpi()));
  if (style.weight) f.setWeight(static_cast<QFont::Weight>(*style.weight));
  if (style.letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing * scale_);
  return f;
}

double CardTextMeasure::lineHeight(const TextStyle& style) const {
  // Taken from the style and not from font metrics, so the heights follow the design numbers: a
  // 14.5 title with factor 1.2 has lines of 17.4 at scale 1.
  return style.size.value_or(14.0) * style.height.value_or(1.0) * scale_;
}

QString CardTextMeasure::key(const QString& text, const TextStyle& style, double width, int maxLines) const {
  // The numbers go in as their bytes: one allocation per lookup and no formatting,
  // which a warm memo would otherwise spend most of its time on.
  struct Numbers {
    double size;
    double letterSpacing;
    double width;
    double scale;
    qint32 weight;
    qint32 maxLines;
  };
  static_assert(sizeof(Numbers) % sizeof(QChar) == 0);
  // Four doubles and two 32-bit integers leave no padding, which matters because stray padding
  // bytes would make equal keys differ. The style's line height is left out since it changes
  // neither wrapping nor width. The measure's own family list is not in the key either, so a memo
  // may be shared only between measures with the same list.
  const Numbers n{style.size.value_or(14.0), style.letterSpacing.value_or(0.0), width, scale_,
                  static_cast<qint32>(style.weight.value_or(400)), static_cast<qint32>(maxLines)};
  constexpr qsizetype kNumberChars = sizeof(Numbers) / sizeof(QChar);
  QString k;
  k.reserve(kNumberChars + style.family.size() + 1 + text.size());
  k.append(reinterpret_cast<const QChar*>(&n), kNumberChars);
  k.append(style.family);
  // The separator keeps a family and text pair from reading like another pair split at a different
  // place.
  k.append(QChar(0x1f));
  k.append(text);
  return k;
}

int CardTextMeasure::lineCount(const QString& text, const TextStyle& style, double width, int maxLines) const {
  if (width <= 0) return 0;
  QString k;
  if (memo_) {
    k = key(text, style, width, maxLines);
    const auto hit = memo_->lines_.constFind(k);
    if (hit != memo_->lines_.constEnd()) return *hit;
  }
  // As drawn: control characters (line breaks included) read as spaces.
  QString flat = text;
  for (QChar& c : flat) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
  }
  QTextLayout layout(flat, font(style));
  QTextOption option;
  // A word longer than the line is broken instead of running past the edge, so a long path counts
  // as several lines.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  // Layout stops at the limit, so a result equal to maxLines means that many or more. That is why
  // the limit is part of the memo key.
  while (lines < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  if (memo_) memo_->lines_.insert(k, lines);
  return lines;
}

double CardTextMeasure::singleLineWidth(const QString& text, const TextStyle& style) const {
  QString k;
  if (memo_) {
    k = key(text, style, -1, 1);
    const auto hit = memo_->widths_.constFind(k);
    if (hit != memo_->widths_.constEnd()) return *hit;
  }
  const double width = QFontMetricsF(font(style)).horizontalAdvance(text);
  if (memo_) memo_->widths_.insert(k, width);
  return width;
}

TextStyle CardBudget::titleStyle(bool hero) { return TextStyle{.size = hero ? 19.0 : 14.5, .weight = 700, .height = 1.2}; }
TextStyle CardBudget::englishTitleStyle(bool hero) {
  return TextStyle{.size = hero ? 12.5 : 11.0, .weight = 400, .height = 1.5};
}
TextStyle CardBudget::stateLineStyle(bool hero) { return TextStyle{.size = hero ? 12.0 : 11.0, .weight = 700, .height = 1.5}; }
TextStyle CardBudget::gistStyle() { return TextStyle{.size = 11.5, .weight = 400, .height = 1.4}; }
TextStyle CardBudget::badgeStyle() { return TextStyle{.size = 9.0, .weight = 800, .height = 1.5, .letterSpacing = 0.4}; }
TextStyle CardBudget::chipStyle() { return TextStyle{.size = 9.5, .weight = 600, .height = 1.5}; }

double CardBudget::indentFor(const std::optional<QString>& emoji, const TextStyle& style) {
  if (blank(emoji)) return 0;
  // At the normal title size of 14.5 an emoji takes 28.475 units from the title's width.
  return style.size.value_or(14.0) * 1.55 + 6;
}

bool CardBudget::showsSecondary(const QString& title, const std::optional<QString>& secondary) {
  if (!secondary) return false;
  const QString trimmed = secondary->trimmed();
  // A second title that differs from the first only by outer spaces adds nothing and is not shown.
  return !trimmed.isEmpty() && trimmed != title.trimmed();
}

CardGeometry CardBudget::geometry(bool hero, double width, double height, double textScale) {
  CardGeometry g;
  const double s = textScale > 0 ? textScale : 1.0;
  g.outer = hero ? 1 : 2.5;
  g.w = width - 2 * g.outer;
  g.h = height - 2 * g.outer;
  g.tiny = g.h < kBudget.tiny || g.w < kBudget.tinyWidth;
  // The height is checked before the division. A card of 295 x 195 passes the aspect test with
  // about 1.51 but is narrower than 460, so it stays stacked.
  g.wide = g.h > 0 && g.w / g.h > kBudget.wideAspect && g.w >= kBudget.wideWidth && !g.tiny;
  g.pad = g.tiny ? 6 : 8;
  g.border = hero ? 3 : 1;
  g.strip = hero ? 6 : 4;
  // A normal 300 x 200 cell gives w 295 and h 195, and after border, strip and padding a content
  // width of 273.
  g.contentWidth = g.w - 2 * g.border - g.strip - 2 * g.pad;
  g.gistWidth = g.wide ? g.contentWidth - kSideColumn : g.contentWidth;
  // Padding is 6 on a tiny card and 8 otherwise, so this value drops when h passes 132: at scale 1
  // it is 119 for h 131 and 116 for h 132.
  g.contentHeight = (g.h - 2 * g.pad) / s;
  g.runControl = hero ? 24 : 20;
  return g;
}

QList<double> CardBudget::_titleLineCost(const CardTextMeasure& measure, const QString& text, const TextStyle& style,
                                         double width) {
  // The list has at least one entry in every case, because callers read its first element and
  // index into it without a check.
  if (width <= 0) return {0.0};
  const int lines = measure.lineCount(text, style, width, kMaxMeasuredLines);
  if (lines <= 0) return {0.0};
  const double line = measure.lineHeight(style);
  QList<double> out;
  out.reserve(lines);
  for (int i = 1; i <= lines; ++i) out.append(line * i);
  return out;
}

int CardBudget::_gistLines(const CardTextMeasure& measure, const QString& text, int maxLines, double width) {
  if (width <= 0) return 1;
  return std::max(1, measure.lineCount(text, gistStyle(), width, std::max(1, maxLines)));
}

double CardBudget::_badgeTextWidth(const CardTextMeasure& measure, const QString& text) {
  return measure.singleLineWidth(text, badgeStyle());
}

std::optional<CardNeed> CardBudget::_cardNeed(const CardTextMeasure& measure, const CanvasItem& item, bool hero,
                                              double width, double height) {
  const CardGeometry g0 = geometry(hero, width, height, measure.textScale());
  if (g0.w <= 0 || g0.h <= 0 || g0.contentWidth <= 0 || (g0.wide && g0.gistWidth <= 0)) return std::nullopt;
  const Offer o = offerFor(measure, item, hero, width, height);
  const CardGeometry& g = o.g;
  const double s = o.s;
  // Counts the gist up to 8 lines although at most 2 take part in the shedding. If the gist is
  // kept, the content height below reserves all counted lines, so the need covers more than the
  // shortened form.
  const int n = o.gistOffered ? _gistLines(measure, *item.summary, kMaxMeasuredLines, g.gistWidth) : 0;
  const QList<double> cost = _titleLineCost(measure, item.title, titleStyle(hero), o.titleWidth);
  const bool footer = !g.wide && item.machine &&
                      o.topRow + kTitleGap + cost.first() + 4 + std::max(kChipLine * s + 6, 18.0) <= g.h - 2 * g.pad;
  const RoomParts room = roomFor(o, cost, footer);
  const ShedValues kept = shedAndRestore(
      room, ShedValues{o.metaChips, o.englishTitle, std::min(n, 2), o.stateLine, o.miniMap});
  // The title counts with the lines that fit at this height, not with all of them, and with at
  // least one even when there is no room.
  const int lines = std::clamp(room.fits(kept), 1, static_cast<int>(cost.size()));
  const double title = cost[lines - 1];
  double foot = 0;
  if (kept.metaChips) foot = o.metaChipsH;
  else if (footer) foot = o.footerH;
  else if (kept.miniMap) foot = kMiniMapFoot;
  const double content = 2 * g.outer + 2 * g.pad + 2 * g.border + o.topRow + kTitleGap + title +
                         (kept.englishTitle ? o.englishTitleH : 0) + (kept.stateLine ? o.stateLineH : 0) +
                         (kept.gist > 0 ? n * kGistLine * s + kGistInset : 0) +
                         (o.heroActions ? o.heroActionsH : 0) + foot;
  CardNeed need;
  double floor = 0;
  const double edge = 2 * g.pad + 2 * g.outer;
  const auto keep = [&](CardFeature feature, double threshold) {
    need.flags |= feature;
    // Turns an unscaled floor back into a cell height, the reverse of contentHeight. For a stacked
    // normal card at scale 1 the gist floor is 132.5 + 16 + 5 = 153.5, which leaves a content
    // height of 132.5, just above the threshold.
    floor = std::max(floor, threshold * s + edge);
  };
  if (kept.stateLine) keep(kCardStateLine, kBudget.floorStateLine);
  if (kept.gist > 0) keep(kCardGist, g.wide ? kBudget.floorGistWide : kBudget.floorGistStacked);
  if (kept.metaChips) keep(kCardMetaChips, kBudget.floorMetaChips);
  if (kept.englishTitle) keep(kCardEnglishTitle, kBudget.floorEnglishTitle);
  if (o.heroActions) keep(kCardHeroActions, kBudget.floorHeroActions);
  // The content alone could be lower than the height at which its own features are offered, so the
  // larger of the two wins.
  need.height = std::max(content, floor);
  return need;
}

double CardBudget::cellFitHeight(const CardTextMeasure& measure, bool hero, const CanvasItem& item, double width,
                                 double height) {
  return fitHeightOver([&](double h) { return _cardNeed(measure, item, hero, width, h); }, height);
}

double CardBudget::fitHeightOver(const std::function<std::optional<CardNeed>(double height)>& needAt, double height) {
  std::optional<CardNeed> need = needAt(height);
  // A size with no usable content has no need to compare, and the height goes back unchanged.
  if (!need) return height;
  const auto loses = [](const std::optional<CardNeed>& next, const CardNeed& from) {
    // Only features that disappear count as a loss; a lower height may offer one that was not
    // there before.
    return !next || (from.flags & ~next->flags) != 0;
  };
  // The need is asked again after each cut, because it depends on the height it was computed for.
  // The rounds are limited, and each accepted height is lower than the one before.
  for (int round = 0; round < kFitRounds; ++round) {
    double c = need->height;
    // Gains of one unit or less are not worth another round.
    if (c >= height - 1) break;
    std::optional<CardNeed> next = needAt(c);
    if (loses(next, *need)) {
      // 137 gives a normal card an h of exactly 132, the lowest that the height test does not call
      // tiny. With a height of 200 and a need of 120 that loses a feature, 137 is tried next, and
      // if that loses one too, 200 stays.
      if (!(c < kBudget.fallbackHeight && kBudget.fallbackHeight < height)) break;
      c = kBudget.fallbackHeight;
      next = needAt(c);
      if (loses(next, *need)) break;
    }
    height = c;
    need = next;
  }
  return height;
}

double CardBudget::cellTitleFloor(const CardTextMeasure& measure, const std::optional<QString>& titleEmoji,
                                  bool hasMachine, const QString& title, double height, double width) {
  // Repeats the geometry of a normal card from bare values: 5 is the outer margin on both sides,
  // and further down 2 is the border and 4 the strip. Changes in geometry() have to be made here
  // as well.
  const double h = height - 5;
  const double w = width - 5;
  if (h <= 0 || w <= 0) return 0;
  const double s = measure.textScale();
  const bool tiny = h < kBudget.tiny || w < kBudget.tinyWidth;
  const bool wide = w / h > kBudget.wideAspect && w >= kBudget.wideWidth && !tiny;
  const double p = tiny ? 6 : 8;
  const double cw = w - 2 - 4 - 2 * p - (wide ? kSideColumn : 0);
  const TextStyle style = titleStyle(false);
  const double tw = cw - 2 - indentFor(titleEmoji, style);
  if (tw <= 0) return 0;
  const double t = measure.lineCount(title, style, tw, kMaxMeasuredLines) * measure.lineHeight(style);
  const double foot = hasMachine ? std::max(kChipLine * s + 6, 18.0) : 18.0;
  // At scale 1 a 300 x 200 cell with a machine and a title of two lines needs 16 + 5 + 2 + 20 + 5
  // + 4 + 20.25 + 34.8 = 107.05, rounded up to 108. The given height matters only through the tiny
  // and wide tests.
  return std::ceil(2 * p + 5 + 2 + std::max(kBadgeRow * s + 4, 20.0) + 5 + 4 + foot + t);
}

CardPlan CardBudget::plan(const CardTextMeasure& measure, const CanvasItem& item, bool hero, double width,
                          double height) {
  const Offer o = offerFor(measure, item, hero, width, height);
  const CardGeometry& g = o.g;
  const double s = o.s;
  CardPlan plan;
  plan.geometry = g;
  plan.topRow = o.topRow;
  plan.metaChipRows = o.metaRows;
  plan.heroActions = o.heroActions;
  // The geometry, top row and chip rows are already filled in, so the caller gets those even for a
  // size without usable content.
  if (g.w <= 0 || g.h <= 0 || g.contentWidth <= 0) return plan;
  const int g0 = o.gistOffered ? std::min(2, _gistLines(measure, *item.summary, 2, g.gistWidth)) : 0;
  const QList<double> cost = _titleLineCost(measure, item.title, titleStyle(hero), o.titleWidth);
  // The footer is decided before shedding and needs room for the top row, one title line and a
  // chip.
  plan.machineFooter = item.machine && o.topRow + kTitleGap + cost.first() + 4 +
                                               std::max(kChipLine * s + 6, 18.0) <=
                                           g.h - 2 * g.pad - 2 * g.border;
  const RoomParts room = roomFor(o, cost, plan.machineFooter);
  const ShedValues kept =
      shedAndRestore(room, ShedValues{o.metaChips, o.englishTitle, g0, o.stateLine, o.miniMap});
  plan.stateLine = kept.stateLine;
  plan.englishTitle = kept.englishTitle;
  plan.gistLines = kept.gist;
  plan.metaChips = kept.metaChips;
  plan.miniMap = kept.miniMap;
  plan.titleLinesTotal = static_cast<int>(cost.size());
  // One title line is planned even when none fits, so a card keeps a title at any usable size.
  plan.titleLines = std::max(1, room.fits(kept));
  // Asked again with the state line that was really kept: once it is given up, some statuses need
  // 24 more units in the top row, and the badge may no longer fit.
  plan.badgeInTopRow = o.badgeFits(measure, item, kept.stateLine);
  return plan;
}

}  // namespace wendrake
