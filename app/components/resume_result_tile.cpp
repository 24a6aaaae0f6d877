/*
 * Draws one resumable work item as a row and carries out the tap on it. The tile shows a liveness
 * badge, a title and a subtitle built by resumeResultSubtitle, and suggestions are set apart by
 * italics and dimming. handleResumeItemTap is a free coroutine that does not depend on the tile:
 * it finds the machine's connection, then opens a pane or the machine, or explains in a snack bar
 * why it cannot. A resume command is only offered for copying, after the opening has finished.
 */
#include "app/components/resume_result_tile.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/providers/work_launch_deps.h"
#include "app/providers/l10n_source.h"
#include "app/services/work_resume/work_launch.h"
#include "app/providers/pane_open_router_provider.h"
#include "app/services/workspace/pane_open_router.h"
#include "app/utils/relative_age.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr QRgb kResumeLiveColor = 0xFF4CAF50;
constexpr QRgb kResumeDormantColor = 0xFFFF9800;
constexpr QRgb kResumeOfflineColor = 0xFF9E9E9E;
constexpr QRgb kResumeOtherColor = 0xFF607D8B;
constexpr double kResumeBadgeFillAlpha = 0.18;

struct ResumeBadgeLook {
  QColor color;
  Glyph glyph;
};

// Any liveness other than the three named gets the refresh look. resumeLivenessWord makes the same
// split for the tooltip, so a new state has to be added to both.
ResumeBadgeLook resumeBadgeLook(const QString& liveness) {
  if (liveness == QLatin1String("live")) return {QColor::fromRgba(kResumeLiveColor), Glyph::playCircleFilled};
  if (liveness == QLatin1String("dormant")) return {QColor::fromRgba(kResumeDormantColor), Glyph::pauseCircle};
  if (liveness == QLatin1String("offline")) return {QColor::fromRgba(kResumeOfflineColor), Glyph::cloudOff};
  return {QColor::fromRgba(kResumeOtherColor), Glyph::refresh};
}

class ResumeLivenessBadge final : public QWidget {
 public:
  ResumeLivenessBadge(const QString& liveness, QWidget* parent) : QWidget(parent), look_(resumeBadgeLook(liveness)) {
    setFixedSize(kResumeBadgeRadius * 2, kResumeBadgeRadius * 2);
    setToolTip(resumeLivenessWord(liveness));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = look_.color;
    // The disc is a faint tint of the opaque colour that the glyph is drawn in.
    fill.setAlphaF(kResumeBadgeFillAlpha);
    paintDisc(p, rect(), fill);
    // Centres the glyph: a badge 32 wide with an 18 wide icon would leave 7 on each side. Dividing
    // by 2.0 keeps the half pixel when the difference is odd.
    const double inset = (width() - kResumeBadgeIcon) / 2.0;
    paintGlyph(p, look_.glyph, look_.color, QRectF(rect()).adjusted(inset, inset, -inset, -inset));
  }

 private:
  ResumeBadgeLook look_;
};

// Text that is not a whole decimal number gives no index instead of 0, which could be taken for a
// real window: "3" gives 3, while "main" and "" give nothing.
std::optional<int> resumeWindowIndex(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  const int value = text->toInt(&ok, 10);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// The host may have been destroyed during a wait, in which case the message is dropped.
void resumeSnack(const QPointer<OverlayHost>& host, SnackBar bar) {
  if (host) (void)host->snackBars().show(std::move(bar));
}

}  // namespace

// Zero or a negative time stands for no known activity and gives an empty string, which the
// subtitle then leaves out.
QString resumeResultAgo(qint64 nowMs, qint64 ms) {
  if (ms <= 0) return {};
  return formatRelativeAge(nowMs, ms, kRelativeAgeActivity);
}

// Joins only the parts that have text, so no separator is left dangling between them. An item on
// "atlas" with no repo and no activity time reads "atlas", and as a suggestion "Not a match ·
// atlas".
QString resumeResultSubtitle(const ResumeItem& item, qint64 nowMs) {
  QStringList parts;
  for (const QString& part : {item.machine, item.repo().value_or(QString()), resumeResultAgo(nowMs, item.lastActivityMs)})
    if (!part.isEmpty()) parts << part;
  QString line = parts.join(QStringLiteral(" \u00B7 "));
  if (item.kind == QLatin1String("suggestion")) line = QStringLiteral("Not a match \u00B7 ") + line;
  return line;
}

QString resumeLivenessWord(const QString& liveness) {
  if (liveness == QLatin1String("live")) return QStringLiteral("live");
  if (liveness == QLatin1String("dormant")) return QStringLiteral("idle");
  if (liveness == QLatin1String("offline")) return QStringLiteral("offline");
  return QStringLiteral("resume");
}

ResumeResultTile::ResumeResultTile(ResumeItem item, std::function<void()> tap, QWidget* parent)
    : Tappable(parent), item_(std::move(item)) {
  onTap = std::move(tap);
  setObjectName(QStringLiteral("resume-result:") + item_.conversationId);
  setCursor(Qt::PointingHandCursor);
  // Only text styles are taken from the stock dark theme; the labels get their colours by role.
  const ThemeData& stock = AppTheme::dark();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 12, 8);
  row->setSpacing(12);
  auto* badge = new ResumeLivenessBadge(item_.liveness, this);
  badge->setObjectName(QStringLiteral("resume-result-badge"));
  row->addWidget(badge, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new ThemedLabel(item_.title, stock.text.bodyLarge, ColorRole::text, this);
  title->setObjectName(QStringLiteral("resume-result-title"));
  title->setElided(true);
  texts->addWidget(title);
  const bool suggestion = item_.kind == QLatin1String("suggestion");
  TextStyle subStyle = stock.text.bodySmall;
  // The age is worked out here once and does not advance while the tile stays on screen.
  auto* subtitle = new ThemedLabel(resumeResultSubtitle(item_, Clock::current().wallMillis()), subStyle, ColorRole::muted, this);
  subtitle->setObjectName(QStringLiteral("resume-result-subtitle"));
  subtitle->setElided(true);
  if (suggestion) {
    QFont f = subtitle->font();
    f.setItalic(true);
    subtitle->setFont(f);
  }
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  row->addWidget(new GlyphView(Glyph::chevronRight, ColorRole::muted, 20, this), 0, Qt::AlignVCenter);
  if (suggestion) {
    // The effect covers the whole tile, badge and chevron included. A widget holds one graphics
    // effect at a time, so setting another would remove the dimming.
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(kResumeSuggestionOpacity);
    setGraphicsEffect(dim);
  }
}

// The hover tint comes from the palette at paint time, so a repaint is enough for the tile's own
// drawing.
void ResumeResultTile::applyTheme(const ThemeData&) { update(); }

void ResumeResultTile::paintEvent(QPaintEvent*) {
  if (!underMouse()) return;
  QPainter p(this);
  QColor hover = palette().color(QPalette::WindowText);
  hover.setAlphaF(0.05);
  p.fillRect(rect(), hover);
}

// The item is taken by value and stays in the coroutine's frame, so the lambdas and the action
// reference below remain valid across the waits.
QCoro::Task<void> handleResumeItemTap(QWidget* context, ProviderContainer& container, ResumeItem item) {
  // Taken before any wait: the tapped row may be gone by the time they are used.
  QPointer<Navigator> navigator = context ? Navigator::of(context) : nullptr;
  // Guarded pointers, because either widget can be destroyed while a pane is being opened; they
  // read null from then on.
  QPointer<OverlayHost> messenger = context ? OverlayHost::of(context) : nullptr;
  PaneOpenRouter* router = container.read(paneOpenRouterProvider);

  const std::optional<Connection> connection =
      WorkLaunch::connectionForMachine(workLaunchDeps(container), item.machine);
  // Leaves before anything is popped, so the page the user tapped on stays up behind the message.
  if (!connection) {
    const QString who = item.machine.isEmpty() ? QStringLiteral("This work item") : item.machine;
    resumeSnack(messenger, SnackBar{.text = who + QStringLiteral(" has no live machine to open")});
    co_return;
  }

  // Closes the page on top, but never the last one: at depth 2 it pops, at depth 1 it does
  // nothing.
  auto popTop = [&navigator] {
    if (navigator && navigator->depth() > 1) navigator->pop();
  };
  // This lambda is a coroutine and reaches its captures through the lambda object, a local of this
  // function. It must therefore be awaited here and not left running on its own.
  auto openPane = [&]() -> QCoro::Task<void> {
    popTop();
    // Tested after the pop, since the navigator may be missing from the start or gone by now.
    if (!navigator || !router) co_return;
    PaneOpenOptions options;
    options.sessionName = item.sessionName;
    options.windowIndex = resumeWindowIndex(item.windowIndex);
    options.paneId = item.paneId;
    co_await router->openWithContainer(*navigator, container, connection->id, std::move(options));
  };
  // Differs from openPane only in passing default options: the connection is opened without naming
  // a session, window or pane.
  auto openMachine = [&]() -> QCoro::Task<void> {
    popTop();
    if (!navigator || !router) co_return;
    co_await router->openWithContainer(*navigator, container, connection->id, PaneOpenOptions{});
  };
  auto showResumeCommand = [&](const QString& command) {
    if (!messenger) return;
    SnackBar bar;
    bar.text = QStringLiteral("Run to resume:  ") + command;
    bar.duration = kResumeCommandSnackDuration;
    bar.actionLabel = dlString(container, QStringLiteral("resumeResultTileCopy"), QStringLiteral("Copy"));
    // Copied, never run: the command is the hub's text.
    bar.action = [command] {
      if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(command);
    };
    resumeSnack(messenger, std::move(bar));
  };

  const QString& action = item.action;
  // The command is shown after the wait, through the host taken at the start. An action not named
  // in this chain, an empty one included, opens the pane and shows no command.
  if (action == QLatin1String("resume-in-place")) {
    co_await openPane();
    if (item.resumeCommand) showResumeCommand(*item.resumeCommand);
  } else if (action == QLatin1String("resume-fresh")) {
    co_await openMachine();
    if (item.resumeCommand) showResumeCommand(*item.resumeCommand);
  } else if (action == QLatin1String("resume-on-reconnect")) {
    // Nothing is popped or opened here, so the list stays up for another try.
    resumeSnack(messenger,
                SnackBar{.text = item.machine + QStringLiteral(" is offline \u2014 open it again once it reconnects")});
  } else {
    co_await openPane();
  }
}

}  // namespace wendrake
