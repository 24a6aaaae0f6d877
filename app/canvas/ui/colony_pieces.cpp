/*
 * Draws and runs the small pieces around a project's cards on the canvas: the project flag with
 * its fold arrow, attention pill and menu, the cell that stands for cards folded into a count, and
 * the rail that maps the column. Each widget is driven by an input value or constructor arguments
 * and reports clicks through the callbacks it was given. For the flag, an input sets the arrow's
 * angle, then rebuilds the children, then places them; painting relies on the label rectangle that
 * placing left behind. The flag's label and the rail's segments are cached as images, so whatever
 * changes their look has to drop or fail to match the cached image. Menu entries and rail geometry
 * come from free functions that the widgets call with their current input.
 */
#include "app/canvas/ui/colony_pieces.h"

#include <algorithm>
#include <cmath>

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/core/card_budget.h"
#include "app/canvas/core/project_accent_scope.h"
#include "app/canvas/core/project_identity.h"
#include "app/canvas/ports/canvas_strings_scope.h"
#include "app/canvas/ui/canvas_glyphs.h"
#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/canvas_text.h"
#include "app/theme/identity_skin.h"
#include "runtime/ui/animation_controller.h"

namespace wendrake {
namespace {

// Side of the fold arrow's square and of the menu chevron's square, and also the height the flag
// asks for.
constexpr double kFlagBox = 38;
constexpr double kFlagGap = 2;
constexpr double kFlagPillGap = 6;
constexpr double kFlagMenuGap = 6;
// Room the label needs beyond its count text before it takes the wide form with the dot and larger
// padding.
constexpr double kFlagWideExtra = 60;
constexpr double kFlagDot = 8;
constexpr int kFlagMenuMinWidth = 200;
constexpr int kFlagMenuMaxWidth = 320;
constexpr int kFlagTurnMs = 420;
constexpr double kAggregateBorderAlpha = 0.28;
constexpr double kRailSegmentX = 4;
constexpr double kRailSegmentWidth = 5;
// Least drawn height of a segment, so that a tiny band in a tall column still shows; kRailFrameMin
// does the same for the view frame.
constexpr double kRailSegmentMin = 6;
constexpr double kRailFrameWidth = 13;
constexpr double kRailFrameMin = 8;

TextStyle flagStyle() { return TextStyle{.size = 14, .weight = 800, .height = 1.2, .letterSpacing = 0.5}; }
TextStyle pillStyle() { return TextStyle{.size = 11.5, .weight = 800, .height = 1.2, .letterSpacing = 0.2}; }

// Flag texts are measured without text scaling.
const CardTextMeasure& flagMeasure() {
  // Built on first use and shared by the size hint, the placement and the painting. They have to
  // measure with the same scale, or the text would not fit the room computed for it.
  static const CardTextMeasure measure(1.0);
  return measure;
}

// The separator belongs to the text, so its width is measured along with the number and the
// painter can put the count right after the name without a gap: 3 gives " · 3".
QString countText(int count) { return QStringLiteral(" · ") + QString::number(count); }

// The value is the key that colonyFlagMenuSelect later matches, so a new command needs the same
// string in both places.
CanvasMenuEntry commandEntry(const QString& value, CanvasGlyph icon, const QString& label, const QColor& colour) {
  CanvasMenuEntry e;
  e.value = value;
  e.icon = icon;
  e.iconSize = 17;
  e.gap = 10;
  e.height = 40;
  e.label = label;
  e.labelStyle = TextStyle{.size = 13.5, .weight = 500, .height = 1.3};
  e.colour = colour;
  return e;
}

CanvasMenuEntry dividerEntry() {
  CanvasMenuEntry e;
  e.kind = CanvasMenuEntry::Kind::divider;
  e.height = 6;
  return e;
}

// The fold arrow. It reads hue and fold state from the flag at paint time instead of keeping
// copies, so a new input needs just an update(). The flag is also its parent, which keeps the
// pointer valid while the button is in use.
class FlagDisclosure : public QAbstractButton {
 public:
  FlagDisclosure(const ColonyFlag* flag, QWidget* parent) : QAbstractButton(parent), flag_(flag) {
    setFixedSize(static_cast<int>(kFlagBox), static_cast<int>(kFlagBox));
    setCursor(Qt::PointingHandCursor);
  }
  // Angle in whole turns, written by the flag: -0.25 is drawn as -90 degrees.
  double turn = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const ColonyFlagInput& in = flag_->input();
    // The origin moves to the centre first, so the arrow turns in place and its square can be
    // given as -13 to 13.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(turn * 360);
    paintCanvasGlyph(p, CanvasGlyph::arrowDropDown, withAlpha(in.hue, in.folded ? 1.0 : 0.85), QRectF(-13, -13, 26, 26));
  }

 private:
  const ColonyFlag* flag_;
};

// The count of items waiting for the user, shown on a folded flag. Text and hue are fixed at
// construction, which is why a rebuild makes a new pill instead of changing the old one.
class FlagPill : public QWidget {
 public:
  FlagPill(QString text, QColor hue, QWidget* parent) : QWidget(parent), text_(std::move(text)), hue_(hue) {}
  // Call before sizing the pill: sizeHint() adds this padding on both sides, so 9 makes it 18
  // wider than its text and 7 makes it 14 wider.
  void setPadding(double h) { padH_ = h; }
  QSize sizeHint() const override {
    const double w = flagMeasure().singleLineWidth(text_, pillStyle()) + 2 * padH_;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(flagMeasure().lineHeight(pillStyle()) + 8)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hue_);
    // Half the height gives round ends; the cap of 20 matters just for a pill taller than 40.
    const double r = std::min(20.0, height() / 2.0);
    p.drawRoundedRect(QRectF(rect()), r, r);
    paintCanvasLine(p, flagMeasure(), text_, pillStyle(), CanvasTokens::of(this).background,
                    QRectF(padH_, 0, width() - 2 * padH_ + 1, height()));
  }

 private:
  QString text_;
  QColor hue_;
  double padH_ = 9;
};

// The label and chevron as one button that opens the project menu.
class FlagMenuButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // Paints nothing on purpose. The flag draws the label and chevron on its own surface, and this
  // child lies over them as the click area.
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

// Takes light or dark from the widget's palette, so the same project can get a different hue when
// the theme changes.
QColor hueOf(const QWidget* context, const QStringList& paletteAxis, const QString& project) {
  return colonyHue(paletteAxis, paletteIsDark(context), project);
}

// True exactly when colonyFlagMenuEntries would return something; keep the two conditions in step,
// or the flag shows a chevron that opens an empty menu. A destination list that names just the
// flag's own project does not count.
bool colonyFlagHasMenu(const ColonyFlagInput& in) {
  if (in.onNew || in.onRename || in.onClose) return true;
  return std::any_of(in.destinations.cbegin(), in.destinations.cend(),
                     [&](const FlagDestination& d) { return d.project != in.project; });
}

// Builds up to three groups: new and rename, close, and the projects to go to. A divider is added
// only when something already stands above it, so the menu never starts with one.
QList<CanvasMenuEntry> colonyFlagMenuEntries(const QWidget* context, const ColonyFlagInput& in) {
  const CanvasStrings& strings = CanvasStringsScope::of(context);
  const CanvasTokens tokens = CanvasTokens::of(context);
  QList<CanvasMenuEntry> out;
  if (in.onNew) out.append(commandEntry(QStringLiteral("new"), CanvasGlyph::addBox, strings.newWorkItem(), tokens.ink));
  if (in.onRename) {
    out.append(commandEntry(QStringLiteral("rename"), CanvasGlyph::edit, strings.renameProject(), tokens.ink));
  }
  if (in.onClose) {
    if (!out.isEmpty()) out.append(dividerEntry());
    out.append(commandEntry(QStringLiteral("close"), CanvasGlyph::warning, strings.closeProject(),
                            QColor::fromRgba(kCanvasRed)));
  }
  const bool elsewhere = std::any_of(in.destinations.cbegin(), in.destinations.cend(),
                                     [&](const FlagDestination& d) { return d.project != in.project; });
  if (!elsewhere) return out;
  if (!out.isEmpty()) out.append(dividerEntry());
  CanvasMenuEntry header;
  header.kind = CanvasMenuEntry::Kind::header;
  header.height = 26;
  header.label = strings.goToProject().toUpper();
  header.labelStyle = TextStyle{.size = 10.5, .weight = 700, .height = 1.3, .letterSpacing = 0.8};
  header.colour = tokens.inkMuted;
  header.enabled = false;
  out.append(header);
  // The current project stays in the list as a dimmed, disabled row with a location mark, so the
  // user sees where they are among the others.
  for (const FlagDestination& d : in.destinations) {
    const bool self = d.project == in.project;
    CanvasMenuEntry e;
    // The prefix keeps project names apart from commands: a project called "close" yields
    // "go:close" and cannot trigger onClose.
    e.value = QStringLiteral("go:") + d.project;
    e.height = 38;
    e.dot = withAlpha(d.hue, self ? 0.45 : 1.0);
    e.gap = 11;
    e.label = d.project.toUpper();
    e.labelStyle = TextStyle{.size = 12.5, .weight = 700, .height = 1.3, .letterSpacing = 0.3};
    e.colour = self ? tokens.inkMuted : tokens.ink;
    e.trailing = QString::number(d.count);
    e.trailingColour = tokens.inkMuted;
    e.trailingLocation = self;
    e.enabled = !self;
    out.append(e);
  }
  return out;
}

// Turns a menu value back into a callback. No value runs nothing; commands are tried first, and
// then "go:" is cut off, so "go:atlas" calls onGo with "atlas".
void colonyFlagMenuSelect(const std::optional<QString>& value, const ColonyFlagInput& in) {
  if (!value) return;
  if (runCanvasMenuChoice(*value, {{QLatin1String("new"), in.onNew},
                                   {QLatin1String("rename"), in.onRename},
                                   {QLatin1String("close"), in.onClose}}))
    return;
  if (value->startsWith(QLatin1String("go:")) && in.onGo) in.onGo(value->mid(3));
}

// The compact form is the bare number. The rebuild puts the full wording in the pill's tooltip and
// accessible name in both forms.
QString attentionPillText(const CanvasStrings& strings, int count, bool compact) {
  return compact ? QString::number(count) : strings.needsYouCount(count);
}

ColonyFlag::ColonyFlag(QWidget* parent) : QWidget(parent) {
  rotation_ = std::make_unique<AnimationController>(Millis(kFlagTurnMs));
  // A quarter turn either way, since the folded arrow turns left or right with the layout
  // direction.
  rotation_->setBounds(-0.25, 0.25);
  rotation_->setValue(0);
  // Each step is stored in turn_ as well as handed to the arrow, so a rebuild in the middle of a
  // turn can give the arrow its present angle.
  QObject::connect(rotation_.get(), &AnimationController::valueChanged, this, [this](double v) {
    turn_ = v;
    if (auto* d = static_cast<FlagDisclosure*>(disclosure_.data())) {
      d->turn = v;
      d->update();
    }
  });
}

ColonyFlag::~ColonyFlag() = default;

// Takes the new state and brings angle, children and layout in line with it. While the project
// menu is visible the input is only held, the latest replacing any earlier one, because a rebuild
// could remove the button the menu belongs to; openProjectMenu's handler applies it afterwards.
void ColonyFlag::setInput(ColonyFlagInput input) {
  if (menu_ && menu_->isVisible()) {
    heldInput_ = std::move(input);
    return;
  }
  heldInput_.reset();
  // Both must be read before input_ is replaced and rebuild() makes the arrow, as they decide
  // whether the turn is animated.
  const bool wasFolded = input_.folded;
  const bool first = !disclosure_;
  input_ = std::move(input);
  // Folded, the down arrow points along the reading direction: -0.25 turns it to the right in a
  // left-to-right layout, 0.25 to the left in a right-to-left one.
  const double target = input_.folded ? (layoutDirection() == Qt::RightToLeft ? 0.25 : -0.25) : 0.0;
  // Only a fold change on a visible flag is animated. The first input, a hidden flag or an
  // unchanged fold state sets the end angle at once.
  if (first || !isVisible() || wasFolded == input_.folded) rotation_->setValue(target);
  else rotation_->animateTo(target);
  turn_ = rotation_->value();
  rebuild();
}

QSize ColonyFlag::sizeHint() const {
  // Asked on every camera frame; it changes only with the input (and the pill a rebuild makes).
  if (sizeHint_) return *sizeHint_;
  // Width of the label in its wide form: 26 is the padding of 13 on both sides, then the dot and
  // its gap of 8. A text 100 wide gives 142; with the arrow (38 + 2) and the menu (6 + 38) and no
  // pill, the flag asks for 226.
  const double label = flagMeasure().singleLineWidth(input_.project.toUpper() + countText(input_.count), flagStyle()) +
                       26 + kFlagDot + 8;
  double w = kFlagBox + kFlagGap + label + (colonyFlagHasMenu(input_) ? kFlagMenuGap + kFlagBox : 0);
  if (pill_) w += pill_->width() + kFlagPillGap;
  sizeHint_ = QSize(static_cast<int>(std::ceil(w)), static_cast<int>(kFlagBox));
  return *sizeHint_;
}

// Brings the child widgets in line with input_ and turn_, so both must be set before. It ends by
// dropping the cached size hint and placing the children, since a pill or menu button that came or
// went changes both.
void ColonyFlag::rebuild() {
  // The disclosure and the menu button stay across inputs (their clicks read the
  // flag's current input): a count or focus change that lands between a press and
  // its release must not take the button away and the click with it.
  label_ = QImage();
  const CanvasStrings& strings = CanvasStringsScope::of(this);
  auto* disclosure = static_cast<FlagDisclosure*>(disclosure_.data());
  if (!disclosure) {
    disclosure = new FlagDisclosure(this, this);
    disclosure->setCheckable(false);
    QObject::connect(disclosure, &QAbstractButton::clicked, this, [this] {
      if (input_.onToggleFold) input_.onToggleFold();
    });
    disclosure->show();
    disclosure_ = disclosure;
  }
  disclosure->turn = turn_;
  disclosure->setObjectName(QStringLiteral("canvas-project-fold-") + input_.project);
  const QString foldText = input_.folded ? strings.unfoldProject() : strings.foldProject();
  disclosure->setToolTip(foldText);
  disclosure->setAccessibleName(foldText);
  disclosure->setProperty("expanded", !input_.folded);
  disclosure->update();
  // deleteLater() runs only once control is back in the event loop, so the old pill is hidden
  // first; otherwise it could show beside its successor.
  if (pill_) {
    pill_->hide();
    pill_->deleteLater();
  }
  pill_ = nullptr;
  // An unfolded flag has no pill, and neither has a folded one with nothing waiting.
  if (input_.folded && input_.needsYou > 0) {
    const QString full = strings.needsYouCount(input_.needsYou);
    auto* pill = new FlagPill(attentionPillText(strings, input_.needsYou, input_.compact), input_.hue, this);
    pill->setPadding(input_.compact ? 7 : 9);
    pill->setObjectName(QStringLiteral("canvas-project-needs-") + input_.project);
    pill->setToolTip(full);
    pill->setAccessibleName(full);
    // The pill gets its size here because placeChildren() and the size hint read its width.
    pill->resize(pill->sizeHint());
    pill->show();
    pill_ = pill;
  }
  if (!colonyFlagHasMenu(input_)) {
    if (menuButton_) {
      menuButton_->hide();
      menuButton_->deleteLater();
    }
    menuButton_ = nullptr;
  } else if (!menuButton_) {
    auto* button = new FlagMenuButton(this);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QAbstractButton::clicked, this, [this] { openProjectMenu(); });
    button->show();
    menuButton_ = button;
  }
  if (menuButton_) {
    menuButton_->setObjectName(QStringLiteral("canvas-project-menu-") + input_.project);
    menuButton_->setToolTip(strings.projectMenuTooltip());
    menuButton_->setAccessibleName(strings.projectMenuTooltip());
  }
  sizeHint_.reset();
  placeChildren();
  update();
}

// Lays out arrow, pill, label and chevron from left to right and leaves the result in labelRect_
// and labelWide_ for painting. It runs on resize as well as on rebuild, so it drops the label
// image itself. A flag without a height yet is laid out as if it were 38 high.
void ColonyFlag::placeChildren() {
  label_ = QImage();
  const double h = height() > 0 ? height() : kFlagBox;
  double x = 0;
  if (disclosure_) {
    disclosure_->move(0, static_cast<int>(std::lround((h - kFlagBox) / 2)));
    x += kFlagBox + kFlagGap;
  }
  if (pill_) {
    pill_->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround((h - pill_->height()) / 2)));
    x += pill_->width() + kFlagPillGap;
  }
  const bool menu = menuButton_ != nullptr;
  // What is left for the label once the others have their place. A flag 300 wide with a menu and
  // no pill leaves 300 - 40 - 44 = 216; a flag too narrow for its parts leaves 0, and paintLabel
  // then draws nothing.
  const double room = std::max(0.0, width() - x - (menu ? kFlagMenuGap + kFlagBox : 0));
  const double countWidth = flagMeasure().singleLineWidth(countText(input_.count), flagStyle());
  // With a count text 24 wide, the wide form needs 84 of room; below that the dot goes and the
  // padding shrinks to 5.
  labelWide_ = room >= countWidth + kFlagWideExtra;
  const double padH = labelWide_ ? 13 : 5;
  const double padV = labelWide_ ? 8 : 5;
  const double natural = flagMeasure().singleLineWidth(input_.project.toUpper(), flagStyle()) + countWidth + 2 * padH +
                         (labelWide_ ? kFlagDot + 8 : 0) + 2;
  const double labelHeight = flagMeasure().lineHeight(flagStyle()) + 2 * padV;
  // The label never grows beyond its text, so in a wide flag the chevron follows the name instead
  // of sticking to the far edge.
  const double labelWidth = std::min(room, natural);
  labelRect_ = QRectF(x, (h - labelHeight) / 2, labelWidth, labelHeight);
  if (menuButton_) {
    // Covers label, gap and chevron over the full height, so a click on the name opens the menu
    // too.
    menuButton_->setGeometry(QRectF(x, 0, labelWidth + kFlagMenuGap + kFlagBox, h).toAlignedRect());
  }
}

void ColonyFlag::resizeEvent(QResizeEvent*) { placeChildren(); }

void ColonyFlag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The label is shaped and filled once per rebuild; camera frames only move it.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
  const QRect area = labelRect_.toAlignedRect();
  // The image is used only while the painter merely moves the flag. Under scaling or rotation the
  // label is drawn directly, as a stretched image would blur its text.
  if (p.transform().type() <= QTransform::TxTranslate && !area.isEmpty()) {
    // rebuild() and placeChildren() null the image when content or layout changes; the pixel ratio
    // is checked here because moving to another screen can change it without either of them
    // running.
    if (label_.isNull() || label_.devicePixelRatio() != dpr || labelArea_ != area) {
      QImage image((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(dpr);
      image.fill(Qt::transparent);
      QPainter into(&image);
      // labelRect_ is in the flag's coordinates, so the painter is shifted to bring the label to
      // the image's corner.
      into.translate(-area.topLeft());
      paintLabel(into, labelRect_);
      into.end();
      label_ = std::move(image);
      labelArea_ = area;
    }
    p.drawImage(area.topLeft(), label_);
  } else {
    paintLabel(p, labelRect_);
  }
  if (menuButton_) {
    const QRectF chevron(labelRect_.right() + kFlagMenuGap, (height() - kFlagBox) / 2, kFlagBox, kFlagBox);
    // The button spans the label as well, so pointing at the name also lights the chevron. A
    // radius of 19 makes its square of 38 a circle.
    if (menuButton_->underMouse()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(input_.hue, 0.12));
      p.drawRoundedRect(chevron, 19, 19);
    }
    paintCanvasGlyph(p, CanvasGlyph::expandMore, withAlpha(input_.hue, 0.9), chevron.adjusted(9, 9, -9, -9));
  }
}

void ColonyFlag::paintLabel(QPainter& p, const QRectF& rect) const {
  if (rect.width() <= 0) return;
  const BoxDecoration skin = identityFlagSkin(input_.hue, input_.active);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(skin.borderColor, skin.borderWidth));
  p.setBrush(skin.fill ? QBrush(*skin.fill) : QBrush(Qt::NoBrush));
  const double r = std::min(skin.radius, rect.height() / 2);
  // The half-pixel inset keeps a one-pixel border inside the rectangle and on whole pixels.
  p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  p.restore();
  // Must match the padding and dot width in placeChildren(), which sized the rectangle for them.
  const double padH = labelWide_ ? 13 : 5;
  double x = rect.left() + padH;
  const double cy = rect.center().y();
  if (labelWide_) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(input_.hue);
    p.drawEllipse(QRectF(x, cy - kFlagDot / 2, kFlagDot, kFlagDot));
    p.restore();
    x += kFlagDot + 8;
  }
  const QString count = countText(input_.count);
  const double countWidth = flagMeasure().singleLineWidth(count, flagStyle());
  // The count's width is set aside first, so a long project name gives up room before the number
  // does. The count then starts where the drawn name ended.
  const double nameRoom = std::max(0.0, rect.right() - padH - countWidth - x);
  const double line = flagMeasure().lineHeight(flagStyle());
  const double nameWidth = paintCanvasLine(p, flagMeasure(), input_.project.toUpper(), flagStyle(), input_.hue,
                                           QRectF(x, cy - line / 2, nameRoom, line));
  paintCanvasLine(p, flagMeasure(), count, flagStyle(), input_.hue, QRectF(x + nameWidth, cy - line / 2, countWidth + 2, line));
}

// Opens the menu under the button, unless one is already there. The handler works on a copy of the
// input, so the choice applies to the project the menu was opened for even if a newer input has
// arrived or the flag is gone.
void ColonyFlag::openProjectMenu() {
  if (menu_ || !menuButton_) return;
  const ColonyFlagInput in = input_;
  QPointer<ColonyFlag> self(this);
  menu_ = popupCanvasMenu(this, colonyFlagMenuEntries(this, in), menuButton_->mapToGlobal(menuButton_->rect().bottomLeft()),
                          [in, self](const std::optional<QString>& value) {
                            // The held input goes in before the choice runs, so a callback that
                            // hands the flag yet another input is not overwritten by the older
                            // one.
                            if (self && self->heldInput_) {
                              ColonyFlagInput held = std::move(*self->heldInput_);
                              self->heldInput_.reset();
                              self->setInput(std::move(held));
                            }
                            colonyFlagMenuSelect(value, in);
                          },
                          kFlagMenuMinWidth, kFlagMenuMaxWidth);
}

// Names the machine only if all members are unreachable on that same one. Two unreachable members
// on different machines, or an empty list, get the idle wording.
QString aggregateLabel(const CanvasStrings& strings, const QList<CanvasItem>& members) {
  if (!members.isEmpty() && members.first().machine) {
    const QString machine = *members.first().machine;
    const bool all = std::all_of(members.cbegin(), members.cend(), [&](const CanvasItem& item) {
      return item.status == CellStatus::unreachable && item.machine && *item.machine == machine;
    });
    if (all) return strings.aggregateUnreachable(machine);
  }
  return strings.aggregateIdle();
}

AggregateCell::AggregateCell(int count, QColor hue, QList<CanvasItem> members, std::function<void()> onTap,
                             QWidget* parent)
    : QWidget(parent), count_(std::max(1, count)), hue_(hue), members_(std::move(members)), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setObjectName(QStringLiteral("canvas-aggregate"));
  setAccessibleName(CanvasStringsScope::of(parent).plusMore(count_) + QStringLiteral(", ") + label());
}

QString AggregateCell::label() const { return aggregateLabel(CanvasStringsScope::of(this), members_); }

// Draws the box, then the count and label in one row and, if there is room for bars, a strip of
// member bars with a hint below. The whole block is centred vertically, and text past the inner
// box is clipped.
void AggregateCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const CanvasTokens tokens = CanvasTokens::of(this);
  const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
  if (box.width() <= 0 || box.height() <= 0) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(hue_, kAggregateBorderAlpha), 1));
  p.setBrush(tokens.cardSurface);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
  const QRectF inner = box.adjusted(8, 8, -8, -8);
  p.setClipRect(inner);
  const CardTextMeasure m(1.0);
  const TextStyle plusStyle{.size = countSize(), .weight = 800, .height = 1.2};
  const TextStyle labelStyle{.size = 11, .height = 1.3};
  const TextStyle hintStyle{.size = 9, .weight = 700, .height = 1.3};
  const double rowH = std::max(m.lineHeight(plusStyle), m.lineHeight(labelStyle));
  // The 6, 3 and 4 are the gap above the bars, their height and the gap below. The steps of y
  // further down use the same numbers; change them together or the block is no longer centred.
  const double total = rowH + (showsBars() ? 6 + 3 + 4 + m.lineHeight(hintStyle) : 0);
  double y = inner.center().y() - total / 2;
  const QString plus = CanvasStringsScope::of(this).plusMore(count_);
  const double plusWidth =
      paintCanvasLine(p, m, plus, plusStyle, withAlpha(hue_, 0.9), QRectF(inner.left(), y, inner.width(), rowH));
  paintCanvasLine(p, m, label(), labelStyle, tokens.inkMuted,
                  QRectF(inner.left() + plusWidth + 6, y, std::max(0.0, inner.width() - plusWidth - 6), rowH));
  if (!showsBars()) return;
  y += rowH + 6;
  const int bars = barCount();
  if (bars > 0) {
    // An inner width of 120 with 4 bars gives shares of 30, each painted 28 wide to leave a gap of
    // 2. Shares below 2 paint nothing.
    const double share = inner.width() / bars;
    for (int i = 0; i < bars; ++i) {
      // One bar per member from the front of the list, so barCount() must not exceed the number of
      // members. The status sets how strong the hue is.
      const double e = CellStatusFacts::identityStrength(members_[i].status);
      p.fillRect(QRectF(inner.left() + i * share, y, std::max(0.0, share - 2), 3), withAlpha(hue_, e));
    }
  }
  y += 3 + 4;
  paintCanvasLine(p, m, CanvasStringsScope::of(this).tapToDivide(), hintStyle, withAlpha(hue_, 0.6),
                  QRectF(inner.left(), y, inner.width(), m.lineHeight(hintStyle)));
}

void AggregateCell::mouseReleaseEvent(QMouseEvent* event) {
  // The tap counts on release inside the cell, so sliding off before letting go cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// Scales the bands of the column to the rail. With a column of 2000 and a rail of 200, k is 0.1: a
// band at 500 with height 30 lands at 50 and is raised from 3 to the minimum of 6. Projects
// without a band are skipped, and an empty column gives k = 0 instead of dividing by zero.
QList<RailSegment> spaceRailSegments(const SpaceRailInput& in, double railHeight, bool dark) {
  QList<RailSegment> out;
  const double k = in.columnHeight > 0 ? railHeight / in.columnHeight : 0;
  for (const QString& project : in.projects) {
    const PackRect* band = in.bands.find(project);
    if (!band) continue;
    // The rail height is applied last, so on a rail shorter than the minimum the segment takes the
    // rail's height.
    const double h = std::min(std::max(band->height * k, kRailSegmentMin), railHeight);
    out.append(RailSegment{project, QRectF(kRailSegmentX, band->y * k, kRailSegmentWidth, h),
                           withAlpha(colonyHue(in.paletteAxis, dark, project), 0.55)});
  }
  return out;
}

// Uses the same scale as the segments, so the frame lies over the bands in view: at k = 0.1, a
// view 600 high starting at 300 becomes a frame 60 high at 30.
QRectF spaceRailFrame(const SpaceRailInput& in, double railHeight) {
  const double k = in.columnHeight > 0 ? railHeight / in.columnHeight : 0;
  const double h = std::min(std::max(in.viewHeight * k, kRailFrameMin), railHeight);
  return QRectF(0, in.viewTop * k, kRailFrameWidth, h);
}

SpaceRail::SpaceRail(QWidget* parent) : QWidget(parent) {
  setFixedWidth(static_cast<int>(kSpaceRailWidth));
  // The rail is for looking at only; presses and wheel turns go to what lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SpaceRail::setInput(SpaceRailInput input) {
  // Every layout pass hands the rail its input; the same one draws the same rail.
  if (input == input_) return;
  // Compares what spaceRailSegments() reads from the input, so a scroll, which changes only the
  // view, keeps the image. A new field used there must be added here, or the rail would go on
  // showing old segments.
  const bool sameSegments = input.bands == input_.bands && input.columnHeight == input_.columnHeight &&
                            input.projects == input_.projects && input.paletteAxis == input_.paletteAxis;
  if (!sameSegments) segments_ = QImage();
  input_ = std::move(input);
  update();
}

void SpaceRail::paintSegments(QPainter& painter, bool dark) const {
  PainterPaintSink sink(painter);
  for (const RailSegment& segment : spaceRailSegments(input_, height(), dark)) {
    sink.fillRoundedRect(segment.rect, 3, segment.colour);
  }
}

void SpaceRail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const CanvasTokens tokens = CanvasTokens::of(this);
  const bool dark = paletteIsDark(this);
  const QTransform& t = p.transform();
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
  // Copied at whole device pixels the image lands on the very pixels direct painting would.
  const bool whole = t.type() <= QTransform::TxTranslate && t.dx() * dpr == std::round(t.dx() * dpr) &&
                     t.dy() * dpr == std::round(t.dy() * dpr);
  if (whole && !size().isEmpty()) {
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // Theme, pixel ratio and size are not part of the input, so setInput() cannot notice when they
    // change; they are checked at each paint.
    if (segments_.isNull() || segmentsDark_ != dark || segments_.devicePixelRatio() != dpr ||
        segments_.size() != pixels) {
      QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(dpr);
      image.fill(Qt::transparent);
      QPainter into(&image);
      paintSegments(into, dark);
      into.end();
      segments_ = std::move(image);
      segmentsDark_ = dark;
    }
    p.drawImage(QPoint(0, 0), segments_);
  } else {
    paintSegments(p, dark);
  }
  // The view frame is drawn at whole pixels: its one-pixel line stays sharp, and a
  // scroll, which moves it by fractions, copies the same outline instead of
  // stroking it afresh at every new fraction.
  QRectF frame = spaceRailFrame(input_, height());
  // Only top and bottom are rounded, as the sides are fixed: 30.4 to 90.4 becomes 30 to 90.
  frame.setCoords(frame.left(), std::round(frame.top()), frame.right(), std::round(frame.bottom()));
  // The half-pixel inset puts the centre of the one-wide line in the middle of a pixel instead of
  // on the edge between two.
  frame_.paint(p, frame.adjusted(0.5, 0.5, -0.5, -0.5), 4, 1, withAlpha(tokens.ink, 0.75));
}

}  // namespace wendrake
