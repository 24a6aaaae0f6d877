/*
 * Chooses between hiding and showing one progress card over the terminal stage, and fills that
 * card. Both setters store their value and go through refresh, which binds the provider scope the
 * first time and renders again afterwards. render asks ReadinessCopy::from for the wording, then
 * adds what it watches: theme, topology, hub health, and the work item and project colour of the
 * pane. The result is handed to the card as one inputs object before the card is shown.
 */
#include "app/screens/terminal/session_readiness_overlay.h"

#include <QResizeEvent>

#include "app/components/operation_progress_card.h"
#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/project_identity.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/project_colour_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

namespace {

constexpr QRgb kReadinessAttemptAmber = 0xFFF59E0B;

ActivityQuery readinessActivityQuery() {
  ActivityQuery query;
  query.sources = {ActivitySource::network, ActivitySource::hub,          ActivitySource::daemon,
                   ActivitySource::attach,  ActivitySource::terminalStream, ActivitySource::telemetry};
  query.limit = 20;
  return query;
}

}  // namespace

SessionReadinessOverlay::SessionReadinessOverlay(ProviderContainer& container, QWidget* parent)
    : ScopedView(container, parent) {
  keepOwnLook();
  card_ = new OperationProgressCard(this);
  card_->hide();
  hide();
}

SessionReadinessOverlay::~SessionReadinessOverlay() = default;

// While a lookup is set it replaces the canvas providers as the source of work items; an empty
// function brings the canvas path back.
void SessionReadinessOverlay::setWorkItemLookup(ReadinessWorkItemLookup lookup) {
  workItems_ = std::move(lookup);
  refresh();
}

void SessionReadinessOverlay::setInputs(SessionReadinessInputs inputs) {
  inputs_ = std::move(inputs);
  refresh();
}

// The card has no layout, so its geometry must follow the overlay's by hand here and in render.
void SessionReadinessOverlay::resizeEvent(QResizeEvent* event) {
  ScopedView::resizeEvent(event);
  card_->setGeometry(rect());
}

void SessionReadinessOverlay::refresh() {
  // Nothing is watched before the screen first hands its inputs over.
  if (consumer()) {
    rerender();
  } else {
    bindScope();
  }
}

void SessionReadinessOverlay::render(Consumer& c) {
  const auto copy = ReadinessCopy::from(inputs_.authError, inputs_.authStatus, inputs_.awaitingPane, inputs_.session,
                                        inputs_.reconnecting, inputs_.hasPreview);
  // Terminal text outranks every readiness state. copy_ is also what copy() and showsCard()
  // report, so it must be cleared together with hiding.
  copy_ = inputs_.hasContent ? std::nullopt : copy;
  if (!copy_) {
    card_->hide();
    hide();
    return;
  }
  const ThemeData& theme = c.watch(appThemeProvider);
  card_->applyTheme(theme);
  const DaemonTopologyState& topology = c.watch(daemonTopologyProvider);
  const bool hubHealthy = c.watch(hubProvider).phase == HubPhase::protocolHealthy;
  std::optional<ReadinessWorkItem> item;
  std::optional<QColor> projectColor;
  // A lookup that finds nothing does not fall back to the canvas; the card then keeps the state's
  // own title and colour.
  if (inputs_.paneId && workItems_) {
    item = workItems_(inputs_.connectionId, *inputs_.paneId);
    if (item) projectColor = item->projectColor;
  } else if (inputs_.paneId && !inputs_.paneId->isEmpty()) {
    // The canvas's work item of the pane names the card; its project (else the
    // session that holds the pane) gives the card its identity colour.
    const PaneRef key{inputs_.connectionId, *inputs_.paneId};
    const std::optional<CanvasItem>& canvasItem = c.watch(canvasItemForPaneProvider(key));
    std::optional<QString> project;
    // A blank project counts as none, which lets the lookup by pane below supply one.
    if (canvasItem && !canvasItem->project.trimmed().isEmpty()) project = canvasItem->project;
    if (!project) project = c.watch(projectForPaneProvider(key));
    if (project) projectColor = colonyHue(c.watch(projectColourAxisProvider), theme.isDark(), *project);
    // The colour may be set without an item: the card is then tinted for the project but still
    // titled by its state.
    if (canvasItem) item = ReadinessWorkItem{canvasItem->title, project, projectColor};
  }

  const QString title = dlString(c, QStringLiteral("readinessTitle"), copy_->title);
  const QString detail = dlString(c, QStringLiteral("readinessDetail"), copy_->detail);
  OperationProgressCardInputs card;
  // With a work item the state moves into the detail line: an item named "Docs" gives the title
  // "Docs" and the detail "Opening terminal · Opening the control channel", if no localised text
  // replaces them.
  card.title = item ? item->title : title;
  card.detail = item ? title + QStringLiteral(" · ") + detail : detail;
  if (item) {
    TextStyle style;
    style.size = 20;
    style.weight = 800;
    style.height = 1.18;
    style.color = theme.colors.brightness == Brightness::dark ? QColor::fromRgba(0xFFF1F4EF) : QColor::fromRgba(0xFF131716);
    card.titleStyle = style;
  }
  card.icon = copy_->icon;
  // The project colour replaces the state colour on the card itself, while the transport chip
  // below keeps the state colour.
  card.color = projectColor.value_or(copy_->color);
  if (projectColor) {
    card.backgroundColor =
        theme.colors.brightness == Brightness::dark ? QColor::fromRgba(0xFF111116) : QColor::fromRgba(0xFFEFF2ED);
    card.decorationBorder = *projectColor;
  }
  card.progress = copy_->progress;
  card.showGraph = copy_->showGraph;
  // The sign-in copy is the one without a graph, so no graph data is built for it.
  if (copy_->showGraph) {
    card.graphData = readinessGraphData(inputs_.session, topology, hubHealthy,
                                        [&c](const QString& key, const QString& fallback) { return dlString(c, key, fallback); });
  }
  card.chips.push_back({dlString(c, QStringLiteral("readinessTransport"), copy_->transport), copy_->color});
  if (copy_->attempt) {
    card.chips.push_back(
        {dlString(c, QStringLiteral("readinessAttempt"), *copy_->attempt), QColor::fromRgba(kReadinessAttemptAmber)});
  }
  card.activityQuery = readinessActivityQuery();
  card_->setInputs(std::move(card));
  card_->setGeometry(rect());
  // The card was hidden explicitly, so showing the overlay alone would not bring it back; both
  // calls are needed.
  card_->show();
  show();
}

}  // namespace wendrake
