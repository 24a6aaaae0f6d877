#include "app/screens/work_feed/work_open_sheet.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/components/work_launch_notices.h"
#include "app/components/work_list_controls_sheet.h"
#include "app/providers/theme_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_launch_deps.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/providers/l10n_source.h"
#include "app/services/work_resume/work_launch.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kWorkSheetRowIcon = 22;
constexpr int kWorkSheetBadge = 36;
constexpr double kWorkSheetHoverAlpha = 0.06;

// Draws the symbol, in a round primary badge for the sheet's main choice.
class WorkSheetRowSymbol final : public QWidget, public Themed {
 public:
  WorkSheetRowSymbol(Glyph glyph, bool badge, QWidget* parent) : QWidget(parent), glyph_(glyph), badge_(badge) {
    // Every row's symbol takes the badge's room, so the texts line up.
    setFixedSize(kWorkSheetBadge, kWorkSheetBadge);
  }
  void applyTheme(const ThemeData& theme) override {
    fill_ = theme.colors.primary;
    color_ = badge_ ? theme.colors.onPrimary : theme.iconColor;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = rect();
    if (badge_) {
      paintDisc(p, box, fill_);
    }
    const double inset = (kWorkSheetBadge - kWorkSheetRowIcon) / 2.0;
    paintGlyph(p, glyph_, color_, box.adjusted(inset, inset, -inset, -inset));
  }

 private:
  Glyph glyph_;
  bool badge_;
  QColor fill_ = Qt::white, color_ = Qt::white;
};

void workSheetSnack(QWidget* context, const QString& text) {
  if (OverlayHost* host = context ? OverlayHost::of(context) : nullptr) (void)host->snackBars().show(SnackBar{.text = text});
}

}  // namespace

WorkSheetActionRow::WorkSheetActionRow(Glyph glyph, const QString& title, const QString& subtitle,
                                       std::function<void()> onTap, QWidget* parent, bool badge, bool chevron)
    : QWidget(parent), onTap_(std::move(onTap)) {
  if (onTap_) setCursor(Qt::PointingHandCursor);
  const ThemeData& stock = AppTheme::dark();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(16);
  row->addWidget(new WorkSheetRowSymbol(glyph, badge, this), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new ThemedLabel(title, stock.text.bodyLarge, ColorRole::text, this);
  title_->setObjectName(QStringLiteral("title"));
  title_->setElided(true);
  texts->addWidget(title_);
  subtitle_ = new ThemedLabel(subtitle, stock.text.bodySmall, ColorRole::muted, this);
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setElided(true);
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  if (chevron && onTap_) row->addWidget(new GlyphView(Glyph::chevronRight, ColorRole::muted, 20, this), 0, Qt::AlignVCenter);
}

QString WorkSheetActionRow::title() const { return title_->text(); }
QString WorkSheetActionRow::subtitle() const { return subtitle_->text(); }

void WorkSheetActionRow::applyTheme(const ThemeData& theme) {
  hover_ = theme.textColor;
  hover_.setAlphaF(kWorkSheetHoverAlpha);
  update();
}

void WorkSheetActionRow::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    tap();
    return;
  }
  // A drag that left the row may be a pull on the list.
  event->ignore();
}
void WorkSheetActionRow::enterEvent(QEnterEvent*) {
  hovered_ = onTap_ != nullptr;
  update();
}
void WorkSheetActionRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}
void WorkSheetActionRow::paintEvent(QPaintEvent*) {
  if (!hovered_) return;
  QPainter p(this);
  p.fillRect(rect(), hover_);
}

QString WorkOpenChoices::stateWord() const {
  if (reattachable) return QStringLiteral("live");
  if (resumable) return QStringLiteral("resumable");
  return QStringLiteral("idle");
}

QString WorkOpenChoices::mainTitle() const {
  if (reattachable) return QStringLiteral("Continue (reattach)");
  if (resumable) return QStringLiteral("Resume in new pane");
  return QStringLiteral("Open this project");
}

QString WorkOpenChoices::mainSubtitle() const {
  if (reattachable) return QStringLiteral("Jump back into the running project");
  if (resumable) return QStringLiteral("Replays this session's context into a new pane");
  return QStringLiteral("Open this project");
}

WorkOpenChoices workOpenChoicesFor(ProviderContainer& container, const ResumeItem& item) {
  WorkOpenChoices choices;
  choices.reattachable = WorkLaunch::isReattachable(workLaunchDeps(container), item);
  choices.resumable = item.agent.has_value() && item.sessionId.has_value();
  const std::vector<ResumeItem>& items = container.state(workFeedProvider).items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].conversationId == item.conversationId) {
      choices.rank = int(i);
      break;
    }
  }
  return choices;
}

QString workStartFreshTitle(const ResumeItem& item) {
  const std::optional<QString> repo = item.repo();
  return repo ? QStringLiteral("Start fresh in ") + *repo : QStringLiteral("Start fresh here");
}

QCoro::Task<void> showWorkOpenSheet(QWidget* context, ProviderContainer& container, ResumeItem item) {
  QPointer<QWidget> origin(context);
  const std::optional<Connection> connection =
      WorkLaunch::connectionForMachine(workLaunchDeps(container), item.machine);
  if (!connection) {
    workSheetSnack(context, item.machine + QStringLiteral(" is not connected"));
    co_return;
  }
  if (item.liveness == QLatin1String("offline")) {
    workSheetSnack(context, item.machine + QStringLiteral(" is offline \u2014 open it again once it reconnects"));
    co_return;
  }
  if (item.liveness == QLatin1String("live_unreachable")) {
    workSheetSnack(context, item.machine + QStringLiteral(" can't be reached \u2014 its session may still be running"));
    co_return;
  }
  const WorkOpenChoices choices = workOpenChoicesFor(container, item);
  OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
  if (!host) co_return;

  WorkTriageOptions triage;
  triage.confidence = item.semScore;
  triage.rank = choices.rank;
  triage.query = QString();
  ProviderContainer* scope = &container;
  const ThemeData& theme = container.read(appThemeProvider);

  auto* sheet = new QWidget;
  sheet->setObjectName(QString::fromLatin1(kWorkOpenSheetName));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(0);
  column->addWidget(makeSheetDragHandle(sheet));
  auto* title = new ThemedLabel(item.title, sizedRole(theme.text.titleLarge, kTitleTextSize + 2, true), ColorRole::text, sheet);
  title->setObjectName(QStringLiteral("work-open-title"));
  title->setContentsMargins(20, 4, 20, 2);
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 8);
  column->addWidget(title);
  QStringList summary{item.machine};
  if (const auto repo = item.repo()) summary << *repo;
  summary << choices.stateWord();
  auto* line = new ThemedLabel(summary.join(QStringLiteral(" \u00B7 ")), theme.text.bodySmall, ColorRole::muted, sheet);
  line->setObjectName(QStringLiteral("work-open-summary"));
  line->setContentsMargins(20, 0, 20, 8);
  column->addWidget(line);

  QPointer<QWidget> sheetGuard(sheet);
  auto closeSheet = [sheetGuard] {
    if (sheetGuard) OverlayHost::close(sheetGuard);
  };
  auto* main = new WorkSheetActionRow(
      choices.reattachable ? Glyph::playCircleFilled : Glyph::refresh, choices.mainTitle(), choices.mainSubtitle(),
      [=] {
        closeSheet();
        WorkLaunch::logTriage(QStringLiteral("continue"), item, QStringLiteral("canvas"), triage);
        PaneOpenRouter* router = scope->read(paneOpenRouterProvider);
        if (!router) return;
        spawn(WorkLaunch::continueWork(workLaunchViewFor(origin), workLaunchDeps(*scope), *router, *connection, item,
                                       choices.reattachable, choices.resumable),
              "work_open.continue");
      },
      sheet, true);
  main->setObjectName(QStringLiteral("work-open-main"));
  column->addWidget(main);
  if (choices.resumable && item.canFork()) {
    auto* fork = new WorkSheetActionRow(
        Glyph::merge, dlString(container, QStringLiteral("workListFork"), QStringLiteral("Fork")),
        dlString(container, QStringLiteral("workListBranchANewProject"),
                 QStringLiteral("Branch a new project \u2014 original stays intact")),
        [=] {
          closeSheet();
          WorkTriageOptions options = triage;
          options.overridden = true;
          WorkLaunch::logTriage(QStringLiteral("fork"), item, QStringLiteral("canvas"), options);
          PaneOpenRouter* router = scope->read(paneOpenRouterProvider);
          if (!router) return;
          spawn(WorkLaunch::launchAgentMode(workLaunchViewFor(origin), workLaunchDeps(*scope), *router, *connection,
                                            item, QStringLiteral("fork")),
                "work_open.fork");
        },
        sheet);
    fork->setObjectName(QStringLiteral("work-open-fork"));
    column->addWidget(fork);
  }
  auto* fresh = new WorkSheetActionRow(
      Glyph::add, workStartFreshTitle(item),
      dlString(container, QStringLiteral("workListANewUnrelatedProject"),
               QStringLiteral("A new, unrelated project at this location")),
      [=] {
        closeSheet();
        WorkTriageOptions options = triage;
        options.overridden = true;
        WorkLaunch::logTriage(QStringLiteral("new"), item, QStringLiteral("canvas"), options);
        if (!origin) return;
        StartNewWorkRequest request;
        request.connectionId = connection->id;
        request.cwd = item.cwd;
        showStartNewWorkSheet(origin, *scope, std::move(request));
      },
      sheet);
  fresh->setObjectName(QStringLiteral("work-open-fresh"));
  column->addWidget(fresh);
  applyThemeToTree(sheet, theme);
  (void)co_await host->showModalBottomSheet(sheet);
}

}  // namespace wendrake
