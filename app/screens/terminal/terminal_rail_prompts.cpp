// The recent prompts sheet the rail's prompts chip opens.
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/providers/l10n_source.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/theme/app_theme.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr double kPromptSheetMaxHeight = 0.72;
constexpr int kPromptSheetRadius = 6;
constexpr int kPromptMaxLines = 5;
constexpr int kPromptRowIndent = 16;

// Paints the sheet's own surface: top corners rounded, bottom corners square.
class PromptSheetPanel final : public QWidget {
 public:
  PromptSheetPanel(QColor surface, QWidget* parent = nullptr) : QWidget(parent), surface_(surface) {
    setObjectName(QStringLiteral("recent-prompts-sheet"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // As a QRectF, right() and bottom() lie on the outer edge, not one pixel inside as with QRect,
    // so the path covers the whole widget.
    const QRectF r = rect();
    QPainterPath path;
    // The outline starts at the bottom left and runs up, across and down. Each quadTo takes the
    // square corner as its control point, which rounds the top two corners.
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + kPromptSheetRadius);
    path.quadTo(r.left(), r.top(), r.left() + kPromptSheetRadius, r.top());
    path.lineTo(r.right() - kPromptSheetRadius, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + kPromptSheetRadius);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    p.fillPath(path, surface_);
  }

 private:
  QColor surface_;
};

QFrame* promptDivider(QWidget* parent, const QColor& color, int indent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  // The single indent argument fills both %2 places, and HexArgb keeps the colour's alpha.
  line->setStyleSheet(QStringLiteral("background: %1; margin-left: %2px; margin-right: %2px;")
                          .arg(color.name(QColor::HexArgb))
                          .arg(indent));
  return line;
}

// The prompt as the label wraps it at `width`, at most five lines; a longer one ends
// its fifth line with an ellipsis.
QString firstLines(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  bool more = false;
  // An empty paragraph still yields one empty line, since the loop below runs at least once. Blank
  // lines in a prompt therefore count towards the five.
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (int p = 0; p < paragraphs.size() && !more; ++p) {
    QString para = paragraphs[p];
    do {
      // Tested before a line is added, so a text of exactly five lines gets no ellipsis; a sixth
      // line that is due sets the flag.
      if (lines.size() == kPromptMaxLines) {
        more = true;
        break;
      }
      // The cut moves back one character at a time until the piece fits. It stops at 1, so every
      // pass uses up text even when a single character is wider than the line.
      int cut = para.size();
      while (cut > 1 && metrics.horizontalAdvance(para.left(cut)) > width) --cut;
      if (cut < para.size()) {
        // The search includes the character at the cut, so a word that ends right there stays
        // whole. For "hello world" cut at 8 the blank at 5 wins, leaving "hello" and then "world".
        // A blank at 0 is ignored because it would give an empty piece.
        const int blank = para.lastIndexOf(QLatin1Char(' '), cut);
        if (blank > 0) cut = blank;
      }
      lines << para.left(cut);
      para = para.mid(cut).trimmed();
    } while (!para.isEmpty());
  }
  if (more) {
    QString last = lines.back();
    // Characters are dropped until the line and the ellipsis fit together; if none is left, the
    // ellipsis stands alone.
    const QString ellipsis = QStringLiteral("…");
    while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) last.chop(1);
    lines.back() = last + ellipsis;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Builds the panel from top to bottom, header first, then either the empty note or the scrolled
// rows, and hands it to the overlay host at the end. The host is looked up before anything is
// created, because the panel has no parent until then.
void TerminalChromeSheets::_showRecentPromptSheet(const QList<RecentAgentPrompt>& all) {
  OverlayHost* host = OverlayHost::of(&s_.screen_);
  if (!host) return;
  // The first 40 stay and the rest are dropped; a shorter list is taken whole.
  const QList<RecentAgentPrompt> prompts = all.mid(0, kRecentPromptSheetLimit);
  const ThemeData& theme = c().read(appThemeProvider);
  auto* panel = new PromptSheetPanel(theme.colors.surface);
  // Set on the panel so that its child labels and buttons inherit the text colour; muted labels
  // override it one by one.
  QPalette palette = panel->palette();
  palette.setColor(QPalette::WindowText, theme.textColor);
  palette.setColor(QPalette::ButtonText, theme.textColor);
  panel->setPalette(palette);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 4, 8, 8);
  header->setSpacing(10);
  auto* quote = new QLabel(panel);
  quote->setPixmap(glyphPixmap(Glyph::quote, theme.mutedText, 18, panel->devicePixelRatioF()));
  header->addWidget(quote);
  const QString titleText = dlString(c(), QStringLiteral("recentPromptsTitle"), QStringLiteral("Recent Prompts"));
  auto* title = new QLabel(panel);
  title->setObjectName(QStringLiteral("recent-prompts-title"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(14);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  // Without this the label's own text width would be its minimum and keep a narrow sheet from
  // shrinking.
  title->setMinimumWidth(1);
  title->setText(title->fontMetrics().elidedText(titleText, Qt::ElideRight, 600));
  title->setToolTip(titleText);
  header->addWidget(title, 1);
  auto* close = new QToolButton(panel);
  close->setObjectName(QStringLiteral("recent-prompts-close"));
  close->setIcon(QIcon(glyphPixmap(Glyph::close, theme.textColor, 18, panel->devicePixelRatioF())));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Close"));
  close->setAccessibleName(QStringLiteral("Close"));
  // With the panel as context the connection ends when the panel is destroyed.
  QObject::connect(close, &QToolButton::clicked, panel, [panel] { OverlayHost::close(panel); });
  header->addWidget(close);
  column->addLayout(header);
  column->addWidget(promptDivider(panel, theme.colors.outlineVariant, 0));

  if (prompts.isEmpty()) {
    auto* empty = new QLabel(dlString(c(), QStringLiteral("noRecentPromptsForPane"),
                                      QStringLiteral("No recent prompts for this work item.")),
                             panel);
    empty->setObjectName(QStringLiteral("recent-prompts-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setMinimumHeight(96);
    QPalette muted = empty->palette();
    muted.setColor(QPalette::WindowText, theme.mutedText);
    empty->setPalette(muted);
    column->addWidget(empty);
  } else {
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows lie on the sheet's own surface, in the theme's text colours.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Scroll area, viewport and list must each leave their background out, or one of them would
    // cover the surface the panel paints.
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent yet; setWidget below gives it to the scroll area.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("recent-prompts-list"));
    // The selector names this one widget, so the rule does not reach the labels and buttons inside
    // it.
    list->setStyleSheet(QStringLiteral("#recent-prompts-list { background: transparent; }"));
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Read once, so all rows measure their age against the same instant.
    const qint64 now = Clock::current().wallMillis();
    const QString copyTip = dlString(c(), QStringLiteral("terminalCopyPrompt"), QStringLiteral("Copy prompt"));
    TerminalScreenState* s = &s_;
    AliveToken alive = alive_.token();
    for (int i = 0; i < prompts.size(); ++i) {
      const RecentAgentPrompt& prompt = prompts[i];
      // Dividers go between rows only: three prompts get two.
      if (i > 0) rows->addWidget(promptDivider(list, theme.colors.outlineVariant, kPromptRowIndent));
      auto* row = new QWidget(list);
      row->setObjectName(QStringLiteral("recent-prompt-row"));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(16, 6, 8, 6);
      line->setSpacing(8);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      auto* body = new QLabel(row);
      body->setObjectName(QStringLiteral("recent-prompt-text"));
      // Markup typed in a prompt is shown as typed instead of being rendered.
      body->setTextFormat(Qt::PlainText);
      body->setWordWrap(true);
      body->setText(firstLines(prompt.text, body->fontMetrics(), 560));
      body->setToolTip(prompt.text);
      texts->addWidget(body);
      QString meta = agentPromptSourceLabel(prompt.source);
      // A creation time below 1 counts as unknown and leaves the source alone; otherwise the line
      // reads like "Agent · 5m".
      if (prompt.createdAt >= 1) meta += QStringLiteral(" · ") + formatTimeAgo(prompt.createdAt, now);
      auto* subtitle = new QLabel(row);
      subtitle->setObjectName(QStringLiteral("recent-prompt-meta"));
      subtitle->setMinimumWidth(1);
      subtitle->setText(subtitle->fontMetrics().elidedText(meta, Qt::ElideRight, 560));
      QPalette muted = subtitle->palette();
      muted.setColor(QPalette::WindowText, theme.mutedText);
      subtitle->setPalette(muted);
      texts->addWidget(subtitle);
      line->addLayout(texts, 1);
      auto* copy = new QToolButton(row);
      copy->setObjectName(QStringLiteral("recent-prompt-copy"));
      copy->setIcon(QIcon(glyphPixmap(Glyph::paste, theme.mutedText, 18, row->devicePixelRatioF())));
      copy->setAutoRaise(true);
      copy->setToolTip(copyTip);
      copy->setAccessibleName(copyTip);
      // The full text is captured by value, not the shortened one on the label. Copying does not
      // need the terminal screen; the notice does, so the token is tested before the screen state
      // is touched.
      QObject::connect(copy, &QToolButton::clicked, row, [s, alive, text = prompt.text] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        if (alive && s->mounted()) s->_showTopSnackBar(QStringLiteral("Copied prompt"));
      });
      line->addWidget(copy, 0, Qt::AlignTop);
      rows->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
  }
  SheetOptions options;
  // The panel paints its own rounded surface.
  options.noBackground = true;
  options.maxHeight = kPromptSheetMaxHeight;
  (void)host->showModalBottomSheet(panel, options);
}

}  // namespace wendrake
