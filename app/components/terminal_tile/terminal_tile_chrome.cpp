// The parts of a tile drawn over its body: the header, the closing cover, the
// following banner and the pile badge. No state of their own.

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/components/paint_helpers.h"
#include "app/components/terminal_tile/terminal_tile.h"

namespace wendrake {

namespace {

// These are 0xAARRGGBB values read through QColor::fromRgba, which keeps the alpha byte; QColor's
// QRgb constructor would drop it and make the cover and banner opaque. kCoverFill's 0xD9 is 217 of
// 255, about 85 percent, so the body still shows faintly through it.
constexpr QRgb kHeaderTop = 0xFF161B22;
constexpr QRgb kHeaderBottom = 0xFF0F141B;
constexpr QRgb kTitleInk = 0xFFE8EDF2;
constexpr QRgb kPillInk = 0xFF9AA7B4;
constexpr QRgb kSecondaryInk = 0xFF7D8B99;
constexpr QRgb kCoverFill = 0xD9101312;
constexpr QRgb kBannerFill = 0xE61B1F1E;
constexpr QRgb kBannerAmber = 0xFFFFC107;
constexpr QRgb kPileAmber = 0xFFF59E0B;
constexpr QRgb kFocusedBadgeInk = 0xFF0A0D12;
constexpr QRgb kErrorInk = 0xFFFF6B6B;
constexpr QRgb kFocusBorder = 0xFF4C8DFF;
constexpr QRgb kDivider = 0xFF2A3038;
constexpr int kPad = 8;

// Sizes here are in points, and fractions such as 12.5 are kept. The family and other traits come
// from the widget's own font.
QFont sized(const QFont& base, double points, int weight = QFont::Normal) {
  QFont f = base;
  f.setPointSizeF(points);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace

// Being a child of the tile, the chrome paints after it and lies over it. The tile pointer is
// borrowed, and each paint or press reads the tile's current state through it.
TerminalTileChrome::TerminalTileChrome(TerminalTile* tile) : QWidget(tile), tile_(tile) {
  setObjectName(QStringLiteral("terminal-tile-chrome"));
  // The tile hit-tests the chrome's parts itself (see TerminalTile::_press).
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The three rect methods serve both painting and press(), so a part is hit exactly where it is
// drawn. A hidden part returns a null rect, which contains no point and so cannot be pressed.
QRect TerminalTileChrome::openRect() const {
  if (!tile_->inputs().onOpen) return {};
  return {width() - kPad - 19, (kTerminalTileHeaderHeight - 19) / 2, 19, 19};
}

QRect TerminalTileChrome::pileRect() const {
  if (!tile_->pileBadgeShown()) return {};
  // The badge starts 6 pixels below the 30-pixel header and ends 8 from the right edge.
  return {width() - 8 - 48, 36, 48, 28};
}

QRect TerminalTileChrome::takeControlRect() const {
  if (!tile_->followingBannerShown()) return {};
  // This must stay in step with the banner drawn in paintEvent. The banner spans height - 44 to
  // height - 8, and the button, 28 high from height - 40, leaves 4 pixels above and below and 8 to
  // the banner's right end.
  return {width() - 8 - 8 - 96, height() - 8 - 32, 96, 28};
}

void TerminalTileChrome::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const TerminalTileInputs& in = tile_->inputs();
  const QString kind = tile_->bodyKind();
  const QRect body(0, kTerminalTileHeaderHeight, width(), height() - kTerminalTileHeaderHeight);

  // An empty tile is only a frame and a centred text; the early return skips the header and every
  // overlay.
  if (kind == u"empty") {
    p.fillRect(rect(), palette().window());
    p.setPen(QColor::fromRgba(kDivider));
    // A one-pixel outline is drawn one pixel beyond a QRect's right and bottom edges, so the rect
    // shrinks by one to keep both lines inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.setFont(sized(font(), 12));
    p.drawText(rect(), Qt::AlignCenter, tile_->bodyText());
    return;
  }

  // Header.
  QLinearGradient g(0, 0, 0, kTerminalTileHeaderHeight);
  g.setColorAt(0, QColor::fromRgba(kHeaderTop));
  g.setColorAt(1, QColor::fromRgba(kHeaderBottom));
  p.fillRect(QRect(0, 0, width(), kTerminalTileHeaderHeight), g);
  p.fillRect(QRect(0, kTerminalTileHeaderHeight - 1, width(), 1), QColor(255, 255, 255, 15));
  const TerminalTileStatus status = tile_->status();
  // From here x moves right past each part drawn at the start, while right moves left past each
  // part at the end. The space between them is what the title, host pill and secondary label
  // divide.
  int x = kPad;
  const int mid = kTerminalTileHeaderHeight / 2;
  paintDisc(p, QRectF(x, mid - 4, 8, 8), status.colour);
  x += 16;
  // The status at the end first, so the title takes what is left.
  int right = width() - kPad;
  if (in.onOpen) {
    const QRect open = openRect();
    p.setPen(QPen(QColor::fromRgba(kPillInk), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(open.adjusted(4, 4, -4, -4));
    right = open.left() - 4;
  }
  const QFont statusFont = in.focused ? sized(font(), 9.5, QFont::Bold) : sized(font(), 10, QFont::DemiBold);
  // Focused, the status is drawn on a filled badge, and the extra 8 pixels leave 4 of fill on each
  // side of the text.
  const int statusWidth = QFontMetrics(statusFont).horizontalAdvance(status.text) + (in.focused ? 8 : 0);
  const QRect statusRect(right - statusWidth, mid - 9, statusWidth, 18);
  p.setFont(statusFont);
  if (in.focused) {
    paintRoundedFill(p, statusRect, QColor::fromRgba(kFocusBorder), 4);
    p.setPen(QColor::fromRgba(kFocusedBadgeInk));
  } else {
    p.setPen(status.colour);
  }
  p.drawText(statusRect, Qt::AlignCenter, status.text);
  right = statusRect.left() - kPad;
  const QString emoji = tile_->titleEmoji().value_or(QString()).trimmed();
  if (!emoji.isEmpty()) {
    const QFont emojiFont = sized(font(), 13);
    p.setFont(emojiFont);
    p.setPen(QColor::fromRgba(kTitleInk));
    const int emojiWidth = QFontMetrics(emojiFont).horizontalAdvance(emoji);
    p.drawText(QRect(x, 0, emojiWidth, kTerminalTileHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, emoji);
    x += emojiWidth + 4;
  }
  const QFont titleFont = sized(font(), 12.5, QFont::DemiBold);
  const QFont pillFont = sized(font(), 10);
  const QFont secondaryFont = sized(font(), 11.5);
  const QString secondary = tile_->secondaryLabel().value_or(QString());
  int pillWidth = 0;
  // The pill is the label plus 8 pixels of padding on each side, at most 140 wide. A 100-pixel
  // label gives 116; a 200-pixel one is capped at 140 and elided to 124.
  if (!in.hostLabel.isEmpty()) pillWidth = std::min(QFontMetrics(pillFont).horizontalAdvance(in.hostLabel) + 16, 140);
  // Title and secondary label share what is left, two parts to three when both
  // are too long.
  const int free = std::max(0, right - x - (pillWidth ? pillWidth + kPad : 0) - (secondary.isEmpty() ? 0 : kPad));
  const int titleNatural = QFontMetrics(titleFont).horizontalAdvance(tile_->title());
  const int secondaryNatural = secondary.isEmpty() ? 0 : QFontMetrics(secondaryFont).horizontalAdvance(secondary);
  // The title may take everything unless both texts together overflow. With 200 free, a title of
  // 150 and a secondary of 180, the title gets max(80, 20) = 80 and the secondary 120. With a
  // secondary of only 60 the title gets max(80, 140) = 140, so space the other does not need is
  // not wasted.
  int titleSpace = free;
  if (!secondary.isEmpty() && titleNatural + secondaryNatural > free)
    titleSpace = std::min(titleNatural, std::max(free * 2 / 5, free - secondaryNatural));
  // Counts the title's real width, not its allowance: a 60-pixel title in 200 free leaves 140 for
  // the secondary label.
  const int secondarySpace = secondary.isEmpty() ? 0 : free - std::min(titleNatural, titleSpace);
  p.setFont(titleFont);
  p.setPen(QColor::fromRgba(kTitleInk));
  const QString title = QFontMetrics(titleFont).elidedText(tile_->title(), Qt::ElideRight, titleSpace);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title);
  p.drawText(QRect(x, 0, titleSpace, kTerminalTileHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
  // Advances by the elided text's width, so the pill follows the title directly instead of
  // standing at the end of its allowance.
  x += titleWidth + kPad;
  if (pillWidth) {
    const QRect pill(x, mid - 9, pillWidth, 18);
    p.setPen(QPen(QColor(255, 255, 255, 31), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill, 9, 9);
    p.setFont(pillFont);
    p.setPen(QColor::fromRgba(kPillInk));
    p.drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter,
               QFontMetrics(pillFont).elidedText(in.hostLabel, Qt::ElideRight, pill.width() - 16));
    x += pillWidth + kPad;
  }
  if (secondarySpace > 0) {
    p.setFont(secondaryFont);
    p.setPen(QColor::fromRgba(kSecondaryInk));
    p.drawText(QRect(x, 0, secondarySpace, kTerminalTileHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(secondaryFont).elidedText(secondary, Qt::ElideRight, secondarySpace));
  }

  // Body placeholders (the text view draws the terminal itself).
  if (kind != u"terminal") {
    p.setFont(sized(font(), kind == u"error" ? 12 : 11));
    p.setPen(QColor(255, 255, 255, kind == u"error" ? 178 : 97));
    if (kind == u"connecting") {
      const QRect ring(body.center().x() - 9, body.center().y() - 22, 18, 18);
      p.setPen(QPen(QColor(255, 255, 255, 97), 2));
      // Qt measures arcs in sixteenths of a degree, so this is three quarters of a circle starting
      // at twelve o'clock.
      p.drawArc(ring, 90 * 16, 270 * 16);
      p.setPen(QColor(255, 255, 255, 97));
      // The two line breaks make a centred block of three lines, which puts the text below the
      // ring.
      p.drawText(body.adjusted(12, 12, -12, -12), Qt::AlignCenter, QStringLiteral("\n\n") + tile_->bodyText());
    } else {
      p.drawText(body.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, tile_->bodyText());
    }
  }

  // The cover fills only the body, so the header stays readable. The banner and pile badge are
  // painted later and remain visible above it, matching press(), which tests them before the cover
  // takes the tap.
  if (in.closing) {
    p.fillRect(body, QColor::fromRgba(kCoverFill));
    p.setPen(QPen(QColor::fromRgba(kErrorInk), 1.8));
    p.drawArc(QRect(body.center().x() - 7, body.center().y() - 20, 14, 14), 90 * 16, 270 * 16);
    p.setFont(sized(font(), 12.5, QFont::Bold));
    p.setPen(QColor::fromRgba(kErrorInk));
    p.drawText(body, Qt::AlignCenter, QStringLiteral("Closing this work item…"));
  }

  if (tile_->followingBannerShown()) {
    const QRect banner(8, height() - 8 - 36, width() - 16, 36);
    QColor amber = QColor::fromRgba(kBannerAmber);
    amber.setAlphaF(0.55);
    p.setPen(QPen(amber, 1));
    p.setBrush(QColor::fromRgba(kBannerFill));
    p.drawRoundedRect(banner, 4, 4);
    const DaemonTileController* c = tile_->controller();
    // A missing controller, a missing owner and an empty owner name all fall back to the general
    // wording.
    const QString owner = c && c->followingOwner() && !c->followingOwner()->isEmpty()
                              ? QStringLiteral("Following ") + *c->followingOwner()
                              : QStringLiteral("Following another viewer");
    p.setFont(sized(font(), 11));
    p.setPen(QColor(255, 255, 255, 178));
    const QRect take = takeControlRect();
    // The text ends 4 pixels before the button; a long owner name is elided rather than running
    // under it.
    p.drawText(QRect(banner.left() + 8, banner.top(), take.left() - banner.left() - 12, banner.height()),
               Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(owner, Qt::ElideRight, take.left() - banner.left() - 12));
    p.setPen(QColor::fromRgba(kBannerAmber));
    p.drawText(take, Qt::AlignCenter, QStringLiteral("Take control"));
  }

  if (tile_->pileBadgeShown()) {
    const QRect badge = pileRect();
    QColor accent = in.pileNeedsAttention ? QColor::fromRgba(kPileAmber) : QColor(255, 255, 255, 138);
    QColor border = accent;
    border.setAlphaF(in.pileNeedsAttention ? 0.9 : 0.4);
    p.setPen(QPen(border, in.pileNeedsAttention ? 1.5 : 1));
    p.setBrush(QColor::fromRgba(kBannerFill));
    p.drawRoundedRect(badge, 6, 6);
    QString text;
    if (in.pinned) text += QStringLiteral("📌");
    // The count is of the other tiles in the pile: depth 3 reads "+2", and a pinned tile of depth
    // 1 shows the pin alone. pileBadgeShown() needs a pin or a depth of at least 2, so the text is
    // not empty here.
    if (in.pileDepth > 1) text += (in.pinned ? QStringLiteral(" +") : QStringLiteral("+")) + QString::number(in.pileDepth - 1);
    p.setFont(sized(font(), 12, QFont::Bold));
    p.setPen(in.pileNeedsAttention ? accent : QColor(Qt::white));
    p.drawText(badge, Qt::AlignCenter, text);
  }

  // Border last, over everything.
  p.setBrush(Qt::NoBrush);
  if (in.focused) {
    p.setPen(QPen(QColor::fromRgba(kFocusBorder), 2));
    // A 2-pixel pen straddles its path, so the path is inset by one pixel to keep the whole stroke
    // inside the widget.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  } else {
    paintHairlineBox(p, rect(), QColor::fromRgba(kDivider), Qt::NoBrush, 0);
  }
}

// Overlays are tested before the closing cover, so they keep working while the work item closes. A
// hit counts as taken even when its callback is unset. False leaves the press to the tile.
bool TerminalTileChrome::press(QPoint pos) {
  const TerminalTileInputs& in = tile_->inputs();
  if (takeControlRect().contains(pos)) {
    tile_->takeControl();
    return true;
  }
  if (pileRect().contains(pos)) {
    if (in.onPileTap) in.onPileTap();
    return true;
  }
  if (openRect().contains(pos)) {
    if (in.onOpen) in.onOpen();
    return true;
  }
  // The closing cover swallows taps on the body, the tile's own tap included.
  return in.closing && pos.y() >= kTerminalTileHeaderHeight;
}

}  // namespace wendrake
