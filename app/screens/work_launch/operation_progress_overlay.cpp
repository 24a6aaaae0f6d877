#include "app/screens/work_launch/operation_progress_overlay.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QHBoxLayout>
#include <QResizeEvent>

#include "app/components/app_button.h"
#include "app/components/operation_progress_card.h"
#include "app/components/operation_progress_copy.h"
#include "app/providers/hub_provider.h"
#include "app/providers/operation_progress_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/upload_providers.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/providers/l10n_source.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "app/services/pane_plan/work_launch_graph_data.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

namespace {

constexpr QRgb kLaunchAttemptAmber = 0xFFF59E0B;
constexpr Millis kLaunchFadeDuration{180};
constexpr int kLaunchButtonsGap = 16;

ActivityQuery launchActivityQuery() {
  ActivityQuery query;
  query.sources = {ActivitySource::network,        ActivitySource::hub,       ActivitySource::daemon,
                   ActivitySource::attach,         ActivitySource::terminalStream, ActivitySource::telemetry,
                   ActivitySource::app};
  query.limit = 20;
  return query;
}

const std::optional<OperationProgressState>& launchStateOf(ProviderContainer& container) {
  return container.state(operationProgressProvider);
}

}  // namespace

OperationProgressOverlay::OperationProgressOverlay(ProviderContainer& container, QWidget* parent)
    : ScopedView(container, parent), container_(container) {
  setObjectName(QStringLiteral("operation-progress-overlay"));
  card_ = new OperationProgressCard(this);
  buttons_ = new QWidget(this);
  buttons_->setObjectName(QStringLiteral("operation-progress-buttons"));
  auto* row = edgeRow(buttons_, 10);
  close_ = new AppButton(ButtonVariant::text, Glyph::none, QStringLiteral("Close"), buttons_);
  close_->setObjectName(QStringLiteral("operation-progress-close"));
  edit_ = new AppButton(ButtonVariant::outlined, Glyph::tune, QStringLiteral("Edit setup"), buttons_);
  edit_->setObjectName(QStringLiteral("operation-progress-edit"));
  retry_ = new AppButton(ButtonVariant::filled, Glyph::refresh, QStringLiteral("Try again"), buttons_);
  retry_->setObjectName(QStringLiteral("operation-progress-retry"));
  row->addWidget(close_);
  row->addWidget(edit_);
  row->addWidget(retry_);
  connect(close_, &QAbstractButton::clicked, this, [this] { closePage(); });
  connect(edit_, &QAbstractButton::clicked, this, [this] { editSetup(); });
  connect(retry_, &QAbstractButton::clicked, this, [this] { tryAgain(); });
  buttons_->hide();
  keepOwnLook();
  bindScope();
}

OperationProgressOverlay::~OperationProgressOverlay() { *alive_ = false; }

Future<QVariant> OperationProgressOverlay::route(Navigator& navigator, ProviderContainer& container) {
  auto* overlay = new OperationProgressOverlay(container);
  ProviderScope::attach(overlay, &container);
  Future<QVariant> closed = navigator.push(overlay, QString::fromLatin1(kOperationProgressPageName));
  QPointer<OperationProgressOverlay> page(overlay);
  navigator.setPopGuard(overlay, [page]() -> QCoro::Task<bool> { co_return page && page->backAllowed(); });
  // Fades in; leaving is at once, as every page of the navigator leaves.
  overlay->fade_ = new QGraphicsOpacityEffect(overlay);
  overlay->fade_->setOpacity(0.0);
  overlay->setGraphicsEffect(overlay->fade_);
  overlay->fadeTicker_ = FrameScheduler::instance().createTicker([page](Millis elapsed) {
    if (!page || !page->fade_) return;
    const double t = std::clamp(double(elapsed.count()) / double(kLaunchFadeDuration.count()), 0.0, 1.0);
    page->fade_->setOpacity(t);
    if (t >= 1.0) {
      page->fadeTicker_->stop();
      page->setGraphicsEffect(nullptr);  // deletes the effect
      page->fade_ = nullptr;
    }
  });
  overlay->fadeTicker_->start();
  overlay->fadeTicker_->requestTickAt(kLaunchFadeDuration);
  return closed;
}

bool OperationProgressOverlay::showsFailureButtons() const { return !buttons_->isHidden(); }

bool OperationProgressOverlay::backAllowed() const {
  const auto& state = launchStateOf(container_);
  return state && state->isFinal();
}

void OperationProgressOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  card_->setGeometry(rect());
  placeButtons();
}

void OperationProgressOverlay::placeButtons() {
  const QSize hint = buttons_->sizeHint();
  const QRect card = card_->cardRect();
  const int top = std::min(card.bottom() + kLaunchButtonsGap, height() - hint.height());
  buttons_->setGeometry((width() - hint.width()) / 2, std::max(0, top), hint.width(), hint.height());
  buttons_->raise();
}

void OperationProgressOverlay::render(Consumer& c) {
  const std::optional<OperationProgressState> state = c.watch(operationProgressProvider);
  if (!state) {
    card_->hide();
    buttons_->hide();
    return;
  }
  const ThemeData& theme = c.watch(appThemeProvider);
  card_->applyTheme(theme);
  const bool hubHealthy = c.watch(hubProvider).phase == HubPhase::protocolHealthy;
  const OperationProgressCopy copy = OperationProgressCopy::from(*state);
  const LaunchGraphText text = [&c](const QString& key, const QString& fallback) { return dlString(c, key, fallback); };

  OperationProgressCardInputs inputs;
  inputs.title = dlString(c, QStringLiteral("opProgressTitle"), copy.title);
  inputs.detail = dlString(c, QStringLiteral("opProgressDetail"), copy.detail);
  inputs.icon = copy.icon;
  inputs.color = copy.color;
  inputs.progress = copy.progress;
  inputs.showGraph = true;
  inputs.graphData = workLaunchGraphData(*state, hubHealthy, text);
  inputs.chips.push_back({state->intent.connectionName, copy.color});
  if (state->phase == OperationPhase::retryWait || state->attempt > 1) {
    const QString fallback = QStringLiteral("Attempt %1/%2").arg(state->attempt).arg(state->maxAttempts);
    inputs.chips.push_back({dlString(c, QStringLiteral("opProgressAttempt"), fallback), QColor::fromRgba(kLaunchAttemptAmber)});
  }
  inputs.activityQuery = launchActivityQuery();
  card_->setInputs(std::move(inputs));
  card_->setGeometry(rect());
  card_->show();

  close_->setLabel(dlString(c, QStringLiteral("opProgressClose"), QStringLiteral("Close")));
  edit_->setLabel(dlString(c, QStringLiteral("opProgressEditSetup"), QStringLiteral("Edit setup")));
  retry_->setLabel(dlString(c, QStringLiteral("opProgressTryAgain"), QStringLiteral("Try again")));
  for (AppButton* b : {close_, edit_, retry_}) b->applyTheme(theme);
  buttons_->setVisible(state->phase == OperationPhase::failed);
  placeButtons();

  if (state->phase != OperationPhase::succeeded) {
    handedOff_ = false;
  } else if (!handedOff_) {
    handedOff_ = true;
    handOff(*state);
  }
}

void OperationProgressOverlay::handOff(const OperationProgressState& state) {
  std::weak_ptr<bool> alive = alive_;
  FrameScheduler::instance().addPostFrameCallback([this, alive, state] {
    if (alive.expired()) return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    ++handOffs_;
    PaneOpenOptions options;
    options.sessionName = state.sessionName;
    if (state.windowIndex) options.windowIndex = static_cast<int>(*state.windowIndex);
    options.paneId = state.paneId;
    options.machine = state.intent.nodeKey.isEmpty() ? std::nullopt : std::optional<QString>(state.intent.nodeKey);
    options.replace = true;
    options.reason = QStringLiteral("work-launch");
    PaneOpenRouter* router = container_.read(paneOpenRouterProvider);
    const QString connectionId = state.intent.connectionId;
    auto opening = router->openWithContainer(*navigator, container_, connectionId, std::move(options));
    if (!state.intent.attachments || state.intent.attachments->isEmpty()) {
      spawn(std::move(opening), "work-launch.hand-off");
      return;
    }
    // The shared files go to the new pane once it is on screen.
    ProviderContainer* container = &container_;
    const QStringList files = *state.intent.attachments;
    spawn([](QCoro::Task<void> open, ProviderContainer* c, QStringList paths) -> QCoro::Task<void> {
      co_await std::move(open);
      c->read(paneUploadIntentProvider).request(PaneUploadIntent{.localPaths = paths});
    }(std::move(opening), container, files),
          "work-launch.hand-off");
  });
}

void OperationProgressOverlay::closePage() {
  Navigator* navigator = Navigator::of(this);
  if (navigator && navigator->isCurrent(this)) navigator->pop();
}

void OperationProgressOverlay::editSetup() {
  const auto& state = launchStateOf(container_);
  if (!state) return;
  StartNewWorkRequest request;
  request.connectionId = state->intent.connectionId;
  request.intent = state->intent;
  Navigator* navigator = Navigator::of(this);
  QWidget* context = navigator ? static_cast<QWidget*>(navigator) : parentWidget();
  closePage();
  if (context) showStartNewWorkSheet(context, container_, std::move(request));
}

void OperationProgressOverlay::tryAgain() {
  const auto& state = launchStateOf(container_);
  if (!state) return;
  WorkLaunchIntent intent = state->intent;
  auto launching = container_.read(operationProgressProvider).launch(std::move(intent));
  spawn(std::move(launching), "work-launch.retry");
}

}  // namespace wendrake
