/*
 * Draws the top bar of the terminal screen and turns clicks on it into calls to std::function
 * members. The constructor builds the whole widget tree once; after that setInputs is the one path
 * by which new values reach the widgets, and it stores them in inputs_ for the elision and title
 * helpers to read later. Buttons report through clicked, while the breadcrumb box and its pane row
 * are plain widgets whose left-button releases are picked up in eventFilter. A callback that has
 * not been set makes its click do nothing. The badge and the elided briefing depend on final
 * sizes, so they are worked out again on resize.
 */
#include "app/screens/terminal/terminal_breadcrumb_header.h"

#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/briefing_strip.h"
#include "app/components/glyph.h"
#include "app/screens/terminal/terminal_link_state.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace breadcrumb_header_detail {

// Both constants are 0xAARRGGBB. The bell colour keeps its alpha through QColor::fromRgba, while
// the badge colour has it masked off for the style sheet.
constexpr unsigned kBellActiveColour = 0xFF06B6D4;
constexpr unsigned kBadgeColour = 0xFFEF4444;
constexpr int kMinActionSize = 38;

QToolButton* headerButton(QWidget* parent, const QString& name, const QString& text, const QString& tooltip) {
  QToolButton* b = flatToolButton(parent, name, tooltip);
  b->setText(text);
  // A minimum rather than a fixed size, so that a longer text such as "Compose" can widen its
  // button.
  b->setMinimumSize(kMinActionSize, kMinActionSize);
  return b;
}

}  // namespace breadcrumb_header_detail

// The callbacks are tested inside the lambdas at click time, so the owner may set or replace them
// after construction.
BreadcrumbHeader::BreadcrumbHeader(QWidget* parent, QWidget* updateButton) : QWidget(parent) {
  using namespace breadcrumb_header_detail;
  setObjectName(QStringLiteral("breadcrumb-header"));
  setFixedHeight(kBreadcrumbHeaderHeight);
  auto* row = new QHBoxLayout(this);
  // The bottom margin of 1 keeps the children off the outline that paintEvent draws on the last
  // pixel row.
  row->setContentsMargins(6, 0, 6, 1);
  row->setSpacing(2);

  back_ = headerButton(this, QStringLiteral("header-back"), QStringLiteral("\u2039"), QStringLiteral("Back (Alt+Left)"));
  back_->setAccessibleName(QStringLiteral("Back"));
  // An explicit hide outlasts the showing of the header; the button appears once
  // setBackShown(true) is called.
  back_->hide();
  connect(back_, &QToolButton::clicked, this, [this] {
    if (onBack) onBack();
  });
  row->addWidget(back_);

  recent_ = headerButton(this, QStringLiteral("header-recent-pages"), QStringLiteral("\u2190\u25BE"),
                         QStringLiteral("Recent pages"));
  connect(recent_, &QToolButton::clicked, this, [this] {
    // The popup answers what the tip asked; left up, the tip would outlive the pane it opens.
    QToolTip::hideText();
    if (onRecentPages) onRecentPages(recent_);
  });
  row->addWidget(recent_);

  newWork_ = headerButton(this, QStringLiteral("header-new-work"), QStringLiteral("+"), QStringLiteral("New work"));
  connect(newWork_, &QToolButton::clicked, this, [this] {
    if (onNewWork) onNewWork();
  });
  row->addWidget(newWork_);

  box_ = new QWidget(this);
  box_->setObjectName(QStringLiteral("header-breadcrumb"));
  box_->setFixedHeight(kBreadcrumbBoxHeight);
  box_->setToolTip(QStringLiteral("Select project or work item"));
  box_->setAccessibleName(QStringLiteral("Select project or work item"));
  box_->setCursor(Qt::PointingHandCursor);
  // A plain QWidget has no clicked signal, so the filter reads the mouse release instead.
  box_->installEventFilter(this);
  auto* rows = new QVBoxLayout(box_);
  rows->setContentsMargins(6, 2, 6, 2);
  rows->setSpacing(0);
  title_ = new QLabel(box_);
  title_->setObjectName(QStringLiteral("header-session"));
  title_->setTextFormat(Qt::RichText);
  // Mouse events pass through the label to box_, where the filter sees them.
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  pane_ = new QWidget(box_);
  pane_->setObjectName(QStringLiteral("header-pane-label"));
  // pane_ needs a filter of its own: a tap there may mean the briefing, which has to be decided
  // before box_ gets the event.
  pane_->installEventFilter(this);
  auto* paneRow = edgeRow(pane_, 0);
  paneTitle_ = new PaneTitleText(pane_);
  paneTitle_->setObjectName(QStringLiteral("header-pane-title"));
  paneTitle_->setMaxLines(1);
  paneTitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  briefing_ = new QLabel(pane_);
  briefing_->setObjectName(QStringLiteral("header-briefing"));
  briefing_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // With Ignored the text's own width does not count in the layout, so a long briefing cannot
  // widen the header; the label takes what is left over and elides to it.
  briefing_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The label's width is known once the layout has run, so its resize event triggers the eliding.
  briefing_->installEventFilter(this);
  strip_ = new BriefingStrip(BriefingView{}, QString(), false,
                             [this] {
                               if (onBriefing) onBriefing();
                             },
                             nullptr, pane_);
  strip_->setObjectName(QStringLiteral("header-briefing-strip"));
  strip_->hide();
  paneRow->addWidget(paneTitle_);
  // The briefing label and the strip both have stretch 1, but setInputs never shows the two
  // together, so each gets the spare width in its turn.
  paneRow->addWidget(briefing_, 1);
  paneRow->addWidget(strip_, 1);
  rows->addWidget(title_);
  rows->addWidget(pane_);
  // The box is the one stretching item in the row, which pushes what follows to the right end.
  row->addWidget(box_, 1);

  compose_ = headerButton(this, QStringLiteral("header-compose"), QStringLiteral("Compose"),
                          QStringLiteral("Compose (Ctrl+Shift+Enter)"));
  compose_->hide();
  connect(compose_, &QToolButton::clicked, this, [this] {
    if (onCompose) onCompose();
  });
  row->addWidget(compose_);

  bell_ = headerButton(this, QStringLiteral("header-bell"), QString(), QString());
  connect(bell_, &QToolButton::clicked, this, [this] {
    if (onBell) onBell();
  });
  // The badge is a child of the bell outside any layout, so placeBadge has to position it. Clicks
  // on it pass through to the bell.
  badge_ = new QLabel(bell_);
  badge_->setObjectName(QStringLiteral("header-bell-badge"));
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Masking turns 0xFFEF4444 into 0xEF4444, printed as "ef4444". The width of 6 with '0' as fill
  // keeps leading zeros, without which a colour with a small red part would lose digits.
  badge_->setStyleSheet(QStringLiteral("background:#%1; color:white; border-radius:7px; font-size:9px; padding:0 3px;")
                            .arg(kBadgeColour & 0xFFFFFF, 6, 16, QLatin1Char('0')));
  row->addWidget(bell_);

  indicator_ = new QWidget(this);
  indicator_->setObjectName(QStringLiteral("header-connection-indicator"));
  indicator_->setMaximumWidth(kConnectionIndicatorMaxWidth);
  auto* ind = new QHBoxLayout(indicator_);
  ind->setContentsMargins(6, 0, 0, 0);
  link_ = new LinkControl(indicator_);
  ind->addWidget(link_);
  row->addWidget(indicator_);

  // Reparenting gives the button to the header, which then deletes it with its other children.
  if (updateButton) {
    updateButton->setParent(this);
    row->addWidget(updateButton);
  }
  // Has to come last, because setInputs uses nearly all the widgets made above without a null
  // check.
  setInputs(BreadcrumbHeaderInputs{});
}

void BreadcrumbHeader::hideEvent(QHideEvent* event) {
  // A tip over a button that is no longer on screen would stay until its own time-out.
  QToolTip::hideText();
  QWidget::hideEvent(event);
}

void BreadcrumbHeader::setBackShown(bool shown) { back_->setVisible(shown); }

void BreadcrumbHeader::setComposeShown(bool shown) { compose_->setVisible(shown); }

// Plain text, unlike the markup in title_. An empty session name with connection "studio" gives
// "... @ studio".
QString BreadcrumbHeader::breadcrumbTitle() const {
  const QString session = inputs_.sessionName.isEmpty() ? QStringLiteral("...") : inputs_.sessionName;
  return inputs_.connectionName.isEmpty() ? session : session + QStringLiteral(" @ ") + inputs_.connectionName;
}

void BreadcrumbHeader::setInputs(const BreadcrumbHeaderInputs& inputs) {
  // Another pane in the same header: a tip about the last one's buttons is stale.
  if (inputs.sessionName != inputs_.sessionName || inputs.paneLabel != inputs_.paneLabel) QToolTip::hideText();
  // Stored after the comparison above, which needs the old values, and before breadcrumbTitle and
  // elideBriefing, which read the new ones.
  inputs_ = inputs;
  // title_ renders rich text, so names are escaped: "a<b" becomes "a&lt;b" instead of being read
  // as a tag.
  const QString session = (inputs_.sessionName.isEmpty() ? QStringLiteral("...") : inputs_.sessionName).toHtmlEscaped();
  QString html = QStringLiteral("<span style=\"font-family:monospace; font-weight:700;\">%1</span>").arg(session);
  if (!inputs_.connectionName.isEmpty()) {
    html += QStringLiteral("<span style=\"font-family:monospace; font-weight:300;\"> @ %1</span>")
                .arg(inputs_.connectionName.toHtmlEscaped());
  }
  html += QStringLiteral(" \u25BE");
  title_->setText(html);
  title_->setToolTip(breadcrumbTitle());
  // A copy, so that the fallback and the dropped second line do not alter what inputs() returns.
  PaneTitleLines paneTitle = inputs_.paneTitle;
  if (paneTitle.primary.isEmpty()) paneTitle.primary = inputs_.paneLabel;
  paneTitle.secondary.reset();  // one line in the header
  applyTitleStyle();
  paneTitle_->setLines(paneTitle);
  // A briefing that says something is the strip: status dot, label, age, arrow.
  const bool stripShown = inputs_.briefingView.freshness != BriefingFreshness::empty;
  if (stripShown) {
    const QString label = paneTitle.emoji.isEmpty() ? paneTitle.primary : paneTitle.emoji + QLatin1Char(' ') + paneTitle.primary;
    strip_->setInputs(inputs_.briefingView, label, inputs_.briefingExpanded);
    strip_->setPalette(palette());
  }
  // Either the strip or the pane title is shown, never both; the briefing text joins the title
  // when there is some.
  strip_->setVisible(stripShown);
  paneTitle_->setVisible(!stripShown);
  briefing_->setVisible(!stripShown && !inputs_.briefing.isEmpty());
  // New text may arrive without any change of width, in which case no resize event would elide it.
  elideBriefing();
  // The tooltip carries the whole line, since the label may show it cut: "Build" with briefing
  // "Tests pass" gives "Build · Tests pass".
  const QString paneLine = inputs_.briefing.isEmpty() ? paneTitle.primary
                                                      : paneTitle.primary + QStringLiteral(" \u00B7 ") + inputs_.briefing;
  pane_->setToolTip(paneLine);

  const qsizetype n = inputs_.unreadCount;
  bell_->setToolTip(unreadIndicatorTooltip(n));
  bell_->setAccessibleName(unreadIndicatorTooltip(n));
  // A drawn bell: the emoji and the technical symbol have no glyph in most desktop fonts.
  const QColor bellColour = n > 0 ? QColor::fromRgba(breadcrumb_header_detail::kBellActiveColour)
                                  : QColor(128, 128, 128, 77);
  bell_->setIcon(QIcon(glyphPixmap(n > 0 ? Glyph::bell : Glyph::bellOff, bellColour, 18, devicePixelRatioF())));
  bell_->setIconSize(QSize(18, 18));
  badge_->setText(unreadBadgeText(n));
  badge_->setVisible(n > 0);
  // The count's text may have changed the badge's width, so its right alignment is worked out
  // afresh.
  placeBadge();

  // Size and label are set here on a copy, overriding whatever the caller put into link.
  LinkControlInputs link = inputs_.link;
  link.size = 18;
  link.label = QStringLiteral("Connection, layout and settings");
  link_->setInputs(link);
  update();
}

void BreadcrumbHeader::applyTitleStyle() {
  TextStyle style;
  // QFontInfo reports pixels even for a font set in points, where QFont::pixelSize() would return
  // -1.
  style.size = QFontInfo(font()).pixelSize();
  paneTitle_->setStyle(style, palette().color(QPalette::WindowText));
}

// paneTitle_ is null until the constructor has made it, so a change event that comes earlier is
// passed to the base class and otherwise ignored.
void BreadcrumbHeader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The title paints its own text: it follows the theme in force.
  if (paneTitle_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)) applyTitleStyle();
}

// Elides from the full text in inputs_, not from what the label shows, so widening the header
// brings words back. An empty briefing leaves the old text in place, which does not show because
// setInputs hides the label.
void BreadcrumbHeader::elideBriefing() {
  if (inputs_.briefing.isEmpty()) return;
  const QString line = QStringLiteral(" \u00B7 ") + inputs_.briefing;
  briefing_->setText(briefing_->fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, briefing_->width())));
}

void BreadcrumbHeader::placeBadge() {
  // The size must be settled first, as the position depends on it. With a bell 38 wide and a badge
  // 14 wide, x is 38 - 14 - 2 = 22; a badge too wide for the bell stays at 0.
  badge_->adjustSize();
  badge_->move(std::max(0, bell_->width() - badge_->width() - 2), 2);
}

void BreadcrumbHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeBadge();
}

// A tap on pane_ goes to the briefing if that is tappable and has a callback, and otherwise counts
// as a breadcrumb tap like one on box_. Returning true ends the release there; left alone it would
// travel from pane_ up to box_ and be handled a second time. The resize case does not return, so
// the label still gets its event.
bool BreadcrumbHeader::eventFilter(QObject* watched, QEvent* event) {
  if (watched == briefing_ && event->type() == QEvent::Resize) elideBriefing();
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == pane_ && inputs_.briefingTappable && onBriefing) {
      onBriefing();
      return true;
    }
    if ((watched == box_ || watched == pane_) && onBreadcrumb) {
      onBreadcrumb();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void BreadcrumbHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Colours are taken from the palette at each paint, so a theme change needs no cached state
  // here. The alpha of 235 lets a little of what lies behind show through.
  QColor fill = palette().color(QPalette::Window);
  fill.setAlpha(235);
  p.fillRect(rect(), fill);
  QColor outline = palette().color(QPalette::Mid);
  p.setPen(outline);
  p.drawLine(0, height() - 1, width(), height() - 1);
  // The divider left of the connection indicator.
  const int x = indicator_->geometry().left();
  // At the fixed height of 54 this runs from y 12 to y 42. The indicator's left margin of 6 keeps
  // the link control clear of it.
  p.drawLine(x, 12, x, height() - 12);
}

}  // namespace wendrake
