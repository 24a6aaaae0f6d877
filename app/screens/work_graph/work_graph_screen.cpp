/*
 * Filters the work rows, turns them into a graph and shows it as a table of lanes, a map, or a
 * radial view around one chosen node. User input ends in one of three pieces of state, query_,
 * lens_ or focusedId_; the setters store the change and ask for a rerender, and render() then
 * brings the chrome and the visible view in line with them. The chrome is built in bound(), so
 * render() and the resize handling depend on that step. Opening, renaming and closing work run as
 * spawned coroutines that start from a copied row or target and report through the overlay's snack
 * bars.
 */
#include "app/screens/work_graph/work_graph_screen.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/glyph.h"
#include "app/components/segmented_control.h"
#include "app/components/themed.h"
#include "app/components/work_launch_notices.h"
#include "app/components/work_graph/work_graph_canvas.h"
#include "app/components/work_graph/work_graph_radial.h"
#include "app/components/work_graph/work_graph_view.h"
#include "app/components/work_list_controls_sheet.h"
#include "app/providers/open_location_provider.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_pane_set_provider.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/work_feed_list_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_launch_deps.h"
#include "app/providers/work_nav_provider.h"
#include "app/screens/command_grid/grid_action_dialogs.h"
#include "app/screens/command_grid/grid_actions.h"
#include "app/screens/power_surface.h"
#include "app/screens/work_feed/needs_you_sheet.h"
#include "app/screens/work_feed/work_item_detail_host.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/providers/l10n_source.h"
#include "app/services/session/current_pane_set.h"
#include "app/services/work_resume/work_launch.h"
#include "app/providers/pane_open_router_provider.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

namespace {

// Edge of the omnibox icons, used both for the buttons' iconSize and for the pixmaps render()
// draws, so the two have to change together.
constexpr int kWorkGraphOmniboxIcon = 18;

// With no container the English text is returned as it is. The key is read as Latin-1 but the
// English text as UTF-8, because labels such as the search hint contain characters like the
// ellipsis.
QString wgsText(ProviderContainer* c, const char* key, const char* english) {
  const QString fallback = QString::fromUtf8(english);
  return c ? dlString(*c, QString::fromLatin1(key), fallback) : fallback;
}

// Gives a facet a fixed key that does not follow the translated label. It becomes the tail of the
// chip's object name, so the needsYou chip is found as "work-graph-facet:needsYou" in whatever
// language is showing.
QString workGraphFacetKey(WorkListFacet facet) {
  switch (facet) {
    case WorkListFacet::needsYou: return QStringLiteral("needsYou");
    case WorkListFacet::running: return QStringLiteral("running");
    case WorkListFacet::agents: return QStringLiteral("agents");
    case WorkListFacet::closed: return QStringLiteral("closed");
    case WorkListFacet::onScreen: return QStringLiteral("onScreen");
    case WorkListFacet::read: return QStringLiteral("read");
  }
  // Reached when the value is none of the listed facets. Leaving out a default case lets the
  // compiler warn when a new facet has no key.
  return {};
}

// A flow-raised failure shows with the prefix its kind always carried.
QString workGraphBadState(const QString& message) { return QStringLiteral("Bad state: ") + message; }

// The rename question: one name field, refusing names tmux would read as a target.
class WorkGraphRenameDialog : public QWidget {
 public:
  // Builds the form with the current name filled in and selected, so typing replaces it. The
  // dialog answers through OverlayHost::close: with a name when confirmed, without a value when
  // cancelled, which the awaiting coroutine sees as an invalid QVariant.
  WorkGraphRenameDialog(ProviderContainer& c, const QString& current) {
    setObjectName(QStringLiteral("work-graph-rename-dialog"));
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    auto* title = new QLabel(wgsText(&c, "workGraphDialogRenameTitle", "Rename project"), this);
    title->setObjectName(QStringLiteral("work-graph-rename-title"));
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setBold(true);
    title->setFont(tf);
    column->addWidget(title);
    auto* label = new QLabel(wgsText(&c, "workGraphDialogName", "Name"), this);
    column->addWidget(label);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("work-graph-rename-field"));
    field_->setText(current);
    field_->selectAll();
    column->addWidget(field_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("work-graph-rename-error"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new AppButton(ButtonVariant::text, Glyph::none, wgsText(&c, "workGraphDialogCancel", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("work-graph-rename-cancel"));
    auto* ok = new AppButton(ButtonVariant::text, Glyph::none, wgsText(&c, "workGraphDialogRename", "Rename"), this);
    ok->setObjectName(QStringLiteral("work-graph-rename-confirm"));
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addLayout(row);
    connect(cancel, &QAbstractButton::clicked, this, [this] { OverlayHost::close(this); });
    connect(ok, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    // textEdited fires for the user's typing and not for setText, so a refusal disappears as soon
    // as the user starts to correct the name.
    connect(field_, &QLineEdit::textEdited, this, [this] { error_->hide(); });
    ProviderScope::attach(this, &c);
    // The theme is read once, so the dialog keeps the look it had when it was created.
    const ThemeData& theme = c.read(appThemeProvider);
    applyThemeToTree(this, theme);
    // The error colour is set after the theme pass over the whole tree; done earlier, that pass
    // could replace it.
    QPalette pal = error_->palette();
    pal.setColor(QPalette::WindowText, theme.colors.error);
    error_->setPalette(pal);
  }
  QLineEdit* field() const { return field_; }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    // Focus lands once the dialog is on screen; before that the overlay takes it.
    QPointer<QLineEdit> field(field_);
    // The queued call runs in a later turn of the event loop, when the dialog may already be
    // closed, hence the guarded pointer. The text is selected again so that typing still replaces
    // the old name once focus has arrived.
    QMetaObject::invokeMethod(this, [field] {
      if (!field) return;
      field->setFocus(Qt::OtherFocusReason);
      field->selectAll();
    }, Qt::QueuedConnection);
  }

 private:
  // Shared by the Rename button and the Return key. A refused name keeps the dialog open and shows
  // the reason; an accepted one closes it with the trimmed text, so "  api " is answered as "api".
  void submit() {
    const QString name = field_->text().trimmed();
    const QString refusal = workGraphRenameRefusal(name);
    if (!refusal.isEmpty()) {
      error_->setText(refusal);
      error_->show();
      return;
    }
    OverlayHost::close(this, name);
  }

  QLineEdit* field_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace

// Tests one facet against one row; combining several facets is left to _applyQuery. Facets can
// overlap, so an agent that is running satisfies both agents and running.
bool workGraphMatchesFacet(WorkListFacet facet, const WorkListItem& row) {
  switch (facet) {
    case WorkListFacet::needsYou: return row.attention == WorkAttention::needsYou;
    case WorkListFacet::running: return row.attention == WorkAttention::running;
    // Anything but offScreen counts, so the focused pane is on screen too.
    case WorkListFacet::onScreen: return row.presence != WorkPresence::offScreen;
    case WorkListFacet::agents: return !row.isShell();
    case WorkListFacet::closed:
      // A row whose machine cannot be reached is listed with the closed ones, though its lifecycle
      // value stays distinct.
      return row.lifecycle == WorkLifecycle::closed || row.lifecycle == WorkLifecycle::unreachable;
    case WorkListFacet::read: return row.lastReadAt.has_value();
  }
  return false;
}

// Returns the reason a name is refused, or an empty string when it is acceptable. Both the dialog
// and the rename coroutine ask here, so a new naming rule belongs in this function to hold in both
// places.
QString workGraphRenameRefusal(const QString& name) {
  if (name.trimmed().isEmpty()) return QStringLiteral("Enter a name");
  if (gridNameHasTmuxSeparator(name)) return QString::fromUtf8("Project names cannot contain \".\" or \":\"");
  return {};
}

// ---- WorkGraphBody ----

WorkListQuery WorkGraphBody::initialQuery() {
  // The state before the user changes anything: no search text and no facets, so _applyQuery lets
  // each row through, and grouping by repo, which _anchorForGroupBy handles in its default case.
  // Keep kinds equal to the pair of kinds that render() and the row actions ask the provider for.
  WorkListQuery q;
  q.kinds = {WorkRowKind::pane, WorkRowKind::strand};
  q.groupBy = WorkListGroupBy::repo;
  q.sort = WorkListSort::creationOrder;
  q.match = WorkListMatch::all;
  q.showQuiet = false;
  q.density = WorkListDensity::comfortable;
  q.layout = WorkListLayout::rows;
  return q;
}

// Keeps the rows that pass both the text search and the facets, in their incoming order. The
// search ignores case and surrounding blanks, and an empty search or an empty facet set excludes
// nothing. With agents and running chosen, an idle agent gives all = false and any = true, so it
// is dropped when the match mode is all and kept otherwise.
std::vector<WorkListItem> WorkGraphBody::_applyQuery(const std::vector<WorkListItem>& rows, const WorkListQuery& query) {
  const QString needle = query.query.trimmed().toLower();
  std::vector<WorkListItem> out;
  out.reserve(rows.size());
  // The facets that take part in filtering. One that is missing here is skipped even when the
  // query contains it: chosen alone, it would let each row through in the all mode and none in the
  // other, so a new facet has to be added to this list.
  static constexpr WorkListFacet kAll[] = {WorkListFacet::needsYou, WorkListFacet::running, WorkListFacet::onScreen,
                                           WorkListFacet::agents,   WorkListFacet::closed,  WorkListFacet::read};
  for (const WorkListItem& row : rows) {
    if (!needle.isEmpty() && !row.searchText.toLower().contains(needle)) continue;
    if (!query.facets.isEmpty()) {
      // The starting values are neutral for their operators: true changes nothing under "and",
      // false changes nothing under "or". The first chosen facet therefore decides both.
      bool all = true, any = false;
      for (WorkListFacet f : kAll) {
        if (!query.facets.contains(f)) continue;
        const bool holds = workGraphMatchesFacet(f, row);
        all = all && holds;
        any = any || holds;
      }
      if (query.match == WorkListMatch::all ? !all : !any) continue;
    }
    out.push_back(row);
  }
  return out;
}

// Returns the function that says which hub a row hangs from. Rows that yield the same anchor id
// share a hub, and the prefix in the id keeps groupings apart: a machine called "shell" becomes
// "machine:shell", while plain shells under the agent grouping become "agent:shell".
WorkGraphAnchorFn WorkGraphBody::_anchorForGroupBy(WorkListGroupBy groupBy) {
  switch (groupBy) {
    case WorkListGroupBy::machine:
      return [](const WorkListItem& row) -> std::optional<WorkGraphAnchor> {
        // A row without a machine gets no anchor instead of one with an empty name.
        if (!row.machine) return std::nullopt;
        return WorkGraphAnchor{QStringLiteral("machine:") + *row.machine, *row.machine};
      };
    case WorkListGroupBy::agent:
      return [](const WorkListItem& row) -> std::optional<WorkGraphAnchor> {
        if (row.isShell()) return WorkGraphAnchor{QStringLiteral("agent:shell"), QStringLiteral("shell")};
        const QString agent = row.agent.value_or(QString());
        return WorkGraphAnchor{QStringLiteral("agent:") + agent, agent};
      };
    case WorkListGroupBy::flat:
      return [](const WorkListItem&) -> std::optional<WorkGraphAnchor> {
        return WorkGraphAnchor{QStringLiteral("all"), QStringLiteral("All work")};
      };
    // Covers the repo grouping, which is the initial one, and any other value without a case of
    // its own.
    default: return [](const WorkListItem& row) { return defaultProjectAnchor(row); };
  }
}

// Finds the row to mark as current by trying sources in order of precedence: the pane in the
// viewport, the focused pane of the pane set, the conversation selected in navigation, and last a
// row whose presence is focused. A source that is set but matches no listed row falls through to
// the next, for example when a filter-independent pane is not among the rows at all.
std::optional<QString> WorkGraphBody::_currentItemIdFrom(const WorkRows& rows, const ViewportFocus& viewport,
                                                         const std::optional<PaneAddress>& paneSetFocus,
                                                         const std::optional<QString>& selectedItemId) {
  // Tries the full "connection:pane" id across all rows before it compares pane ids alone. The
  // order matters because a pane id by itself does not say which connection it belongs to; the
  // second pass serves rows, such as strands, whose id has another form.
  auto byPane = [&rows](const QString& connectionId, const QString& paneId) -> std::optional<QString> {
    const QString key = connectionId + QLatin1Char(':') + paneId;
    for (const WorkListItem& row : rows.items)
      if (row.id == key) return row.id;
    for (const WorkListItem& row : rows.items)
      if (row.paneId == paneId) return row.id;
    return std::nullopt;
  };
  if (viewport.connectionId && viewport.paneId && !viewport.paneId->isEmpty())
    if (auto hit = byPane(*viewport.connectionId, *viewport.paneId)) return hit;
  if (paneSetFocus)
    if (auto hit = byPane(paneSetFocus->connectionId(), paneSetFocus->paneId())) return hit;
  // Navigation remembers a conversation id, while the graph marks rows by row id. The map is keyed
  // by row id, so the key of the matching entry is the answer.
  if (selectedItemId) {
    for (auto it = rows.resumeItems.cbegin(); it != rows.resumeItems.cend(); ++it)
      if (it->conversationId == *selectedItemId) return it.key();
  }
  for (const WorkListItem& row : rows.items)
    if (row.presence == WorkPresence::focused) return row.id;
  return std::nullopt;
}

WorkGraphBody::WorkGraphBody(QWidget* parent) : ScopedView(parent), query_(initialQuery()) {
  keepOwnLook();
  setObjectName(QStringLiteral("work-graph-body"));
  bindScope();
}

// Takes back the mounted flag only if the post-frame callback in bound() has set it. A body
// destroyed before that frame leaves the feed's flag alone.
WorkGraphBody::~WorkGraphBody() {
  if (feedMounted_ && container_) container_->read(workFeedProvider).setScreenMounted(false);
}

void WorkGraphBody::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  applyNarrow();
}

// Keeps the container for the handlers and coroutines, then builds the widgets that render() fills
// in.
void WorkGraphBody::bound(Consumer& c) {
  ProviderContainer* container = &c.container();
  container_ = container;
  buildChrome();
  // The graph lists strands: while it is up, tree changes (a rename, a new pane)
  // refresh the feed, so a strand's project follows its pane without a restart.
  QPointer<WorkGraphBody> self(this);
  // The body may be gone by the time the frame has ended, so the callback holds a guarded pointer.
  // feedMounted_ is set together with the feed's flag, which lets the destructor know that there
  // is something to undo.
  FrameScheduler::instance().addPostFrameCallback([self] {
    if (!self || self->feedMounted_ || !self->container_) return;
    self->feedMounted_ = true;
    self->container_->read(workFeedProvider).setScreenMounted(true);
  });
}

// Returns null for a facet that has no chip. onScreen and read are such facets: they can be part
// of a query but buildChrome() makes no button for them.
QAbstractButton* WorkGraphBody::facetChip(WorkListFacet facet) const {
  for (const auto& [f, b] : facets_)
    if (f == facet) return b;
  return nullptr;
}

// Creates the widgets and connects their signals, but sets no icons; those depend on theme and
// pixel ratio and are filled in by render(). Several widgets are later looked up by object name,
// so a name changed here must also change in render() or applyNarrow().
void WorkGraphBody::buildChrome() {
  ProviderContainer* c = container_;
  auto* column = edgeColumn(this, 0);

  top_ = new QWidget(this);
  top_->setObjectName(QStringLiteral("work-graph-top"));
  auto* topColumn = new QVBoxLayout(top_);
  topColumn->setContentsMargins(10, 8, 10, 4);
  topColumn->setSpacing(6);

  // Omnibox.
  auto* omni = new QHBoxLayout;
  omni->setSpacing(2);
  search_ = new QLineEdit(top_);
  search_->setObjectName(QStringLiteral("work-graph-search"));
  search_->setPlaceholderText(wgsText(c, "workGraphSearchHint", "Search or start work…"));
  search_->setClearButtonEnabled(false);
  // The empty icon is a placeholder. render() finds this action and the next by object name and
  // gives them their pixmaps.
  QAction* lens = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  lens->setObjectName(QStringLiteral("work-graph-search-icon"));
  QAction* add = search_->addAction(QIcon(), QLineEdit::TrailingPosition);
  add->setObjectName(QStringLiteral("work-graph-start-new"));
  add->setToolTip(wgsText(c, "workGraphStartNew", "Start new"));
  // Whatever is in the search box becomes the starting text for the new work, so a search without
  // a hit can be turned into work without typing it again.
  connect(add, &QAction::triggered, this, [this] {
    if (!container_) return;
    StartNewWorkRequest request;
    request.initialQuery = search_->text().trimmed();
    showStartNewWorkSheet(this, *container_, std::move(request));
  });
  // textChanged also fires when code sets the text, which is why render() blocks the field's
  // signals while it writes to it.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    setQuery(query_.copyWith({.query = text}));
  });
  omni->addWidget(search_, 1);
  // Makes a flat square button without an icon for now. As it shows no text, the tooltip doubles
  // as its accessible name.
  auto makeIconButton = [this](const QString& name, const QString& tip) {
    auto* b = new QToolButton(top_);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIconSize(QSize(kWorkGraphOmniboxIcon, kWorkGraphOmniboxIcon));
    b->setFixedSize(34, 34);
    return b;
  };
  auto* controls = makeIconButton(QStringLiteral("work-graph-view-controls"), wgsText(c, "workGraphViewControls", "View controls"));
  // The sheet starts from the present query and reports changes through a callback. The guarded
  // pointer turns a report that arrives after the body is gone into a no-op.
  connect(controls, &QToolButton::clicked, this, [this] {
    QPointer<WorkGraphBody> self(this);
    (void)showWorkListControlsSheet(
        this,
        [self](const WorkListQuery& q) {
          if (self) self->setQuery(q);
        },
        WorkListPreset::panes, query_);
  });
  omni->addWidget(controls);
  auto* bell = makeIconButton(QStringLiteral("work-graph-needs-you"), wgsText(c, "workGraphNeedsYou", "Needs you"));
  connect(bell, &QToolButton::clicked, this, [this] { (void)showNeedsYouSheet(this); });
  omni->addWidget(bell);
  topColumn->addLayout(omni);

  // Lens bar.
  auto* lensRow = new QHBoxLayout;
  lensRow->setSpacing(6);
  // The order of the segments is part of the contract: index 0 is the graph and index 1 the map,
  // both in onSelected below and in render()'s setSelected call. The names given here are the ones
  // applyNarrow() uses to find the segment buttons.
  lenses_ = new SegmentedControl({{wgsText(c, "workGraphLensGraph", "Graph"), Glyph::accountTree, QStringLiteral("work-graph-lens-graph")},
                                  {wgsText(c, "workGraphLensMap", "Map"), Glyph::hub, QStringLiteral("work-graph-lens-map")}},
                                 0, top_);
  lenses_->setObjectName(QStringLiteral("work-graph-lenses"));
  lenses_->onSelected = [this](int index) { setLens(index == 1 ? WorkGraphLens::canvas : WorkGraphLens::dag); };
  lensRow->addWidget(lenses_);
  lensRow->addStretch(1);
  table_button_ = new QToolButton(top_);
  table_button_->setObjectName(QStringLiteral("work-graph-table"));
  table_button_->setAutoRaise(true);
  table_button_->setCursor(Qt::PointingHandCursor);
  table_button_->setText(wgsText(c, "workGraphLensTable", "Table"));
  // The tooltip repeats the label because applyNarrow() hides the text when space is short.
  table_button_->setToolTip(table_button_->text());
  table_button_->setIconSize(QSize(16, 16));
  connect(table_button_, &QToolButton::clicked, this, [this] { (void)openPanePowerSurface(this); });
  lensRow->addWidget(table_button_);
  topColumn->addLayout(lensRow);

  // Facet chips, one line that scrolls sideways.
  auto* chipScroll = edgeScrollArea(top_);
  chipScroll->setObjectName(QStringLiteral("work-graph-facets"));
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* chipRow = new QWidget;
  auto* chips = edgeRow(chipRow, 6);
  const std::pair<WorkListFacet, QString> facets[] = {
      {WorkListFacet::needsYou, wgsText(c, "workGraphFacetNeedsYou", "Needs you")},
      {WorkListFacet::running, wgsText(c, "workGraphFacetRunning", "Running")},
      {WorkListFacet::agents, wgsText(c, "workGraphFacetAgents", "Agents")},
      {WorkListFacet::closed, wgsText(c, "workGraphFacetClosed", "Closed")},
  };
  for (const auto& [facet, label] : facets) {
    auto* chip = new QPushButton(label, chipRow);
    chip->setObjectName(QStringLiteral("work-graph-facet:") + workGraphFacetKey(facet));
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    const WorkListFacet f = facet;
    // Works out the next facet set from the new check state and stores it through setQuery(). The
    // comparison stops a toggle that changes nothing from going further.
    connect(chip, &QPushButton::toggled, this, [this, f](bool on) {
      EnumSet<WorkListFacet> next = query_.facets;
      if (on) {
        next.insert(f);
      } else {
        next.remove(f);
      }
      if (next == query_.facets) return;
      setQuery(query_.copyWith({.facets = next}));
    });
    chips->addWidget(chip);
    facets_.push_back({facet, chip});
  }
  chips->addStretch(1);
  chipScroll->setWidget(chipRow);
  // The height is fixed to the chips' own plus two pixels, so the scroll area takes one line and
  // cannot claim space from the graph below.
  chipScroll->setFixedHeight(chipRow->sizeHint().height() + 2);
  topColumn->addWidget(chipScroll);
  column->addWidget(top_);

  // Focus bar.
  focusBar_ = new QWidget(this);
  focusBar_->setObjectName(QStringLiteral("work-graph-focus-bar"));
  auto* focusRow = new QHBoxLayout(focusBar_);
  focusRow->setContentsMargins(6, 6, 10, 6);
  auto* back = new QToolButton(focusBar_);
  back->setObjectName(QStringLiteral("work-graph-focus-back"));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setToolTip(wgsText(c, "workGraphFocusBack", "Back"));
  back->setAccessibleName(back->toolTip());
  back->setFixedSize(34, 34);
  // Clearing the id is enough to leave focus mode: the rerender hides this bar and returns to the
  // lens that was active before, since lens_ is not touched by focusing.
  connect(back, &QToolButton::clicked, this, [this] { setFocusedNodeId(std::nullopt); });
  focusRow->addWidget(back);
  auto* focusTitle = new QLabel(wgsText(c, "workGraphFocusTitle", "Focus"), focusBar_);
  focusTitle->setObjectName(QStringLiteral("work-graph-focus-title"));
  QFont ft = focusTitle->font();
  ft.setPixelSize(16);
  ft.setBold(true);
  focusTitle->setFont(ft);
  focusRow->addWidget(focusTitle, 1);
  focusBar_->hide();
  column->addWidget(focusBar_);

  // All three views exist from the start and the stack shows one at a time. render() passes the
  // graph to the one it is about to show, so a hidden view may hold an older graph until its turn
  // comes.
  stack_ = new QStackedWidget(this);
  table_ = new WorkGraphView(stack_);
  canvas_ = new WorkGraphCanvas(stack_);
  radial_ = new WorkGraphRadial(stack_);
  stack_->addWidget(table_);
  stack_->addWidget(canvas_);
  stack_->addWidget(radial_);
  column->addWidget(stack_, 1);
  applyNarrow();
}

// Switches the lens bar between icons with text and icons alone. A width equal to
// kWorkGraphNarrowWidth still counts as wide.
void WorkGraphBody::applyNarrow() {
  // Resize events can arrive before bound() has built the lens bar.
  if (!lenses_) return;
  const bool narrow = width() < kWorkGraphNarrowWidth;
  // The formSet property marks that a form has been applied once. Without it the first call would
  // return early whenever narrow_ already had the computed value, and the labels and button style
  // would not be set.
  if (narrow == narrow_ && lenses_->property("formSet").toBool()) return;
  narrow_ = narrow;
  lenses_->setProperty("formSet", true);
  ProviderContainer* c = container_;
  const QString graph = wgsText(c, "workGraphLensGraph", "Graph"), map = wgsText(c, "workGraphLensMap", "Map");
  // Empty strings blank both labels while the segments stay in place. The names move to the
  // tooltips below, so the icons can still be told apart.
  lenses_->setLabels(narrow ? std::vector<QString>{QString(), QString()} : std::vector<QString>{graph, map});
  if (auto* b = lenses_->findChild<QAbstractButton*>(QStringLiteral("work-graph-lens-graph")))
    b->setToolTip(narrow ? graph : QString());
  if (auto* b = lenses_->findChild<QAbstractButton*>(QStringLiteral("work-graph-lens-map")))
    b->setToolTip(narrow ? map : QString());
  table_button_->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void WorkGraphBody::setLens(WorkGraphLens lens) {
  if (lens == lens_) return;
  lens_ = lens;
  rerender();
}

// Entry point for query changes from the search box, the chips and the controls sheet. An equal
// query returns early, which spares a rebuild of the whole graph.
void WorkGraphBody::setQuery(WorkListQuery query) {
  if (query == query_) return;
  query_ = std::move(query);
  rerender();
}

// A value opens the radial view around that node and nullopt leaves it. Unlike the other two
// setters it does not compare first, so it rerenders on each call.
void WorkGraphBody::setFocusedNodeId(std::optional<QString> id) {
  focusedId_ = std::move(id);
  rerender();
}

// Rebuilds the graph from the current rows, then updates chrome and view from query_, lens_ and
// focusedId_. It sets the widgets rather than reading them, so those members remain the source of
// truth.
void WorkGraphBody::render(Consumer& c) {
  const ThemeData& theme = c.watch(appThemeProvider);
  const WorkRows& rows = c.watch(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}));
  const std::vector<WorkListItem> visible = _applyQuery(rows.items, query_);
  // Filtering comes before building, so a hub is made from visible rows and the graph reflects the
  // search and facets in each of the views.
  graph_ = buildWorkGraph(visible, _anchorForGroupBy(query_.groupBy), query_.sort);

  // Chrome follows the state.
  if (search_->text() != query_.query) {
    // Reached when the query was changed from somewhere other than the field, such as the controls
    // sheet. The signal is blocked so that this write does not come back as a new query, and
    // skipping equal text keeps the cursor in place while the user types.
    const QSignalBlocker block(search_);
    search_->setText(query_.query);
  }
  for (const auto& [facet, chip] : facets_) {
    // Blocked for the same reason as the search field: setChecked would fire toggled and lead back
    // into setQuery() during a render.
    const QSignalBlocker block(chip);
    chip->setChecked(query_.facets.contains(facet));
  }
  lenses_->setSelected(lens_ == WorkGraphLens::canvas ? 1 : 0);
  applyThemeToTree(top_, theme);
  applyThemeToTree(focusBar_, theme);
  const QColor icon = theme.iconColor;
  // Pixmaps are drawn for the screen's pixel ratio, so that icons stay sharp on high-density
  // displays.
  const qreal dpr = devicePixelRatioF();
  const QList<QAction*> actions = search_->actions();
  for (QAction* a : actions) {
    if (a->objectName() == QLatin1String("work-graph-search-icon"))
      a->setIcon(QIcon(glyphPixmap(Glyph::zoomIn, theme.mutedText, kWorkGraphOmniboxIcon, dpr)));
    if (a->objectName() == QLatin1String("work-graph-start-new"))
      a->setIcon(QIcon(glyphPixmap(Glyph::add, theme.colors.primary, kWorkGraphOmniboxIcon, dpr)));
  }
  if (auto* b = top_->findChild<QToolButton*>(QStringLiteral("work-graph-view-controls")))
    b->setIcon(QIcon(glyphPixmap(Glyph::tune, icon, kWorkGraphOmniboxIcon, dpr)));
  if (auto* b = top_->findChild<QToolButton*>(QStringLiteral("work-graph-needs-you")))
    b->setIcon(QIcon(glyphPixmap(Glyph::bell, theme.colors.primary, kWorkGraphOmniboxIcon, dpr)));
  table_button_->setIcon(QIcon(glyphPixmap(Glyph::mosaic, icon, 16, dpr)));
  if (auto* b = focusBar_->findChild<QToolButton*>(QStringLiteral("work-graph-focus-back")))
    b->setIcon(QIcon(glyphPixmap(Glyph::undo, icon, kWorkGraphOmniboxIcon, dpr)));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, theme.pageBackground);
  setPalette(pal);
  setAutoFillBackground(true);

  // The views keep these callbacks beyond this call, so they hold a guarded pointer to the body
  // instead of a bare one.
  QPointer<WorkGraphBody> self(this);
  WorkGraphItemAction attach = [self](const WorkListItem& row) {
    if (self) spawn(self->_attach(row), "work_graph.attach");
  };
  WorkGraphItemAction focus = [self](const WorkListItem& row) {
    if (self) self->setFocusedNodeId(row.id);
  };
  // Focus takes precedence over the lens and returns early. The search and lens bar give way to
  // the focus bar, while query_ still applies to the graph that the radial view gets.
  if (focusedId_) {
    top_->hide();
    focusBar_->show();
    // Choosing another node in the radial view moves the focus there, so the user can walk from
    // node to node without going back first.
    radial_->setGraph(graph_, *focusedId_, attach, [self](const QString& id) {
      if (self) self->setFocusedNodeId(id);
    });
    stack_->setCurrentWidget(radial_);
    return;
  }
  focusBar_->hide();
  top_->show();
  if (lens_ == WorkGraphLens::dag) {
    // The current row is worked out in this branch because the table is the view that takes it.
    const std::optional<QString> current =
        _currentItemIdFrom(rows, c.watch(currentViewportFocusProvider), c.watch(currentPaneSetProvider).focusedAddress(),
                           c.watch(workNavProvider).selectedItemId);
    // The actions for a row are made when the table asks for them, not during the render. Reading
    // the rows again at that point means the menu reflects panes that have moved or closed since.
    WorkGraphRowActions actions = [self](const WorkListItem& row) {
      if (!self || !self->container_) return std::vector<WorkGraphRowAction>{};
      const WorkRows& now = self->container_->read(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}));
      return self->_rowActions(now, row);
    };
    table_->setGraph(graph_, current, std::move(actions), attach, focus);
    stack_->setCurrentWidget(table_);
  } else {
    canvas_->setGraph(graph_, attach, focus);
    stack_->setCurrentWidget(canvas_);
  }
}

// Finds the live pane behind a row. Pane rows have a ready target; a strand names just a machine
// and a pane id, so its session name and window index are looked up in the mesh state. Any missing
// link, be it the pane id, the connection, the machine or the pane itself, gives nullopt, and
// _rowActions() then offers neither rename nor close.
std::optional<WorkListTarget> WorkGraphBody::_targetFor(const WorkRows& rows, const WorkListItem& row) const {
  if (auto it = rows.targets.constFind(row.id); it != rows.targets.cend()) return *it;
  auto strand = rows.resumeItems.constFind(row.id);
  if (strand == rows.resumeItems.cend() || !strand->paneId || strand->paneId->isEmpty() || !container_)
    return std::nullopt;
  const std::optional<Connection> connection =
      WorkLaunch::connectionForMachine(workLaunchDeps(*container_), strand->machine);
  if (!connection) return std::nullopt;
  const MachineState* machine = container_->state(meshStateProvider).machine(connection->id);
  if (!machine) return std::nullopt;
  // Walks the panes of the presented sessions until the id matches, because the pane entry is what
  // carries the session and window needed for the target.
  for (const PresentedSession& session : machine->presentedSessions())
    for (const MeshPane& pane : session.panes)
      if (pane.pane.id == *strand->paneId)
        return WorkListTarget{connection->id, pane.session.name, pane.window.index, pane.pane.id};
  return std::nullopt;
}

// Collects what can be done with a row, in menu order: rename, copy, close. Each entry appears
// when its own condition holds, so a strand without a live pane may offer just the resume command,
// and the result can be empty.
std::vector<WorkGraphRowAction> WorkGraphBody::_rowActions(const WorkRows& rows, const WorkListItem& row) {
  std::vector<WorkGraphRowAction> out;
  const std::optional<WorkListTarget> target = _targetFor(rows, row);
  QPointer<WorkGraphBody> self(this);
  if (target) {
    // The callbacks run after this function has returned, so they capture copies rather than
    // references to its locals.
    const WorkListTarget t = *target;
    out.push_back({Glyph::edit, wgsText(container_, "workGraphRenameProject", "Rename project…"), std::nullopt, [self, t] {
                     if (self) spawn(self->_showRenameDialog(t), "work_graph.rename");
                   }});
  }
  if (auto strand = rows.resumeItems.constFind(row.id); strand != rows.resumeItems.cend() && strand->resumeCommand) {
    // This action needs nothing but the text, so it captures the command and keeps working even if
    // the body is gone.
    const QString command = *strand->resumeCommand;
    out.push_back({Glyph::paste, wgsText(container_, "workGraphCopyResume", "Copy resume command"), std::nullopt, [command] {
                     if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(command);
                   }});
  }
  // Close only what the row can safely name: a pane row, or a strand whose pane
  // binding is confirmed (then the hub checks the pane still holds it).
  if (target && !row.closing && row.closeTarget) {
    const WorkListTarget t = *target;
    const WorkListItem r = row;
    out.push_back({Glyph::deleteForever, wgsText(container_, "workGraphClose", "Close"), ColorRole::error, [self, r, t] {
                     if (self) spawn(self->_showKillDialog(r, t), "work_graph.close");
                   }});
  }
  return out;
}

// Shows a text in the overlay that the caller remembered before it began to wait. If that overlay
// has been destroyed, or the widget is not an OverlayHost, the message is dropped.
void WorkGraphBody::showMessage(const QPointer<QWidget>& messenger, const QString& text) {
  if (!messenger) return;
  if (auto* host = qobject_cast<OverlayHost*>(messenger.data())) host->snackBars().show(SnackBar{.text = text});
}

// Opens a row by the first way that fits: a known pane target, then a strand, then a stored
// location, and finally a message that it cannot be opened. The row is taken by value because the
// coroutine can outlast the callback argument it was started with.
QCoro::Task<void> WorkGraphBody::_attach(WorkListItem row) {
  if (!container_) co_return;
  ProviderContainer& c = *container_;
  QPointer<WorkGraphBody> self(this);
  // Copied into the coroutine, so the iterators below stay valid across the waits even when the
  // provider publishes new rows.
  const WorkRows rows = c.read(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}));
  PaneOpenRouter* router = c.read(paneOpenRouterProvider);
  if (auto target = rows.targets.constFind(row.id); target != rows.targets.cend()) {
    if (!router) co_return;
    PaneOpenOptions options;
    options.sessionName = target->sessionName;
    options.windowIndex = target->windowIndex;
    options.paneId = target->paneId;
    co_await router->open(this, target->connectionId, std::move(options));
    co_return;
  }
  if (auto strand = rows.resumeItems.constFind(row.id); strand != rows.resumeItems.cend()) {
    const ResumeItem item = *strand;
    // Selected before anything opens, so that the graph can mark this strand as current through
    // selectedItemId even when it has no pane.
    c.read(workNavProvider).select(item.conversationId);
    const std::optional<Connection> connection = WorkLaunch::connectionForMachine(workLaunchDeps(c), item.machine);
    // Reattaching takes a connection, a router and a pane that can still be joined. If one of them
    // is missing, the strand opens its detail page instead.
    if (connection && router && WorkLaunch::isReattachable(workLaunchDeps(c), item)) {
      WorkLaunchView view = workLaunchViewFor(this);
      co_await WorkLaunch::openPane(std::move(view), *router, *connection, item);
      co_return;
    }
    // A page is pushed only from a visible body; otherwise it would cover whatever the user has
    // moved on to.
    if (!self || !isVisible()) co_return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    (void)co_await navigator->push(new WorkItemDetailHost(item.conversationId),
                                   QString::fromLatin1(kWorkItemDetailPageName));
    co_return;
  }
  auto location = rows.locations.find(row.id);
  if (location != rows.locations.end()) {
    (void)co_await openWendrakeLocation(this, location->second);
    co_return;
  }
  if (!self || !isVisible()) co_return;
  if (OverlayHost* host = OverlayHost::of(this))
    host->snackBars().show(SnackBar{.text = wgsText(container_, "workGraphCantOpen", "That work can't be opened from here")});
}

// Asks for a new session name and carries out the rename. The target is passed by value and holds
// the name as it was when the menu was opened, which is the one the rename refers to.
QCoro::Task<void> WorkGraphBody::_showRenameDialog(WorkListTarget target) {
  if (!container_) co_return;
  ProviderContainer& c = *container_;
  const std::optional<Connection> connection = c.read(connectionsProvider).getById(target.connectionId);
  if (!connection) co_return;
  OverlayHost* host = OverlayHost::of(this);
  if (!host) co_return;
  // Messages go to the messenger current when the flow began.
  const QPointer<QWidget> messenger(host);
  auto* dialog = new WorkGraphRenameDialog(c, target.sessionName);
  const QVariant answer = co_await host->showDialog(dialog);
  // An invalid answer means that the dialog was closed without a name. After this wait the body
  // may no longer exist, so the rest works with c, messenger and the copied target instead of
  // members.
  if (!answer.isValid()) co_return;
  const QString name = answer.toString().trimmed();
  // The checks are repeated on the answer itself, so no request is sent for an empty or refused
  // name, nor for one that is unchanged: "api" to "api" ends here without a message.
  if (name.isEmpty() || name == target.sessionName || !workGraphRenameRefusal(name).isEmpty()) co_return;
  try {
    GridActions actions(c);
    QCoro::Task<void> renaming = actions.renameSession(*connection, target.sessionName, name,
                                                       wgsText(&c, "workGraphRenameFail", "Could not rename project"));
    co_await std::move(renaming);
    showMessage(messenger, QStringLiteral("Renamed project to \"") + name + QLatin1Char('"'));
  } catch (const GridActionFailure& failure) {
    // A failure from the grid actions carries its own message and gets the prefix. Other
    // exceptions, caught below, show their text without it.
    showMessage(messenger, workGraphBadState(failure.message()));
  } catch (const std::exception& failure) {
    showMessage(messenger, QString::fromUtf8(failure.what()));
  }
}

// Asks for confirmation, closes the pane and shows the outcome. The target supplies the
// connection, while the pane to close comes from the row's closeTarget, hence the check that it is
// present before anything is asked.
QCoro::Task<void> WorkGraphBody::_showKillDialog(WorkListItem row, WorkListTarget target) {
  if (!container_ || !row.closeTarget) co_return;
  ProviderContainer& c = *container_;
  const std::optional<Connection> connection = c.read(connectionsProvider).getById(target.connectionId);
  if (!connection) co_return;
  OverlayHost* host = OverlayHost::of(this);
  if (!host) co_return;
  const QPointer<QWidget> messenger(host);
  const QString body = QStringLiteral("Close \"") + row.title + QStringLiteral("\" on ") + connection->name + QLatin1Char('?');
  const bool yes = co_await showActionConfirmDialog(this, c, wgsText(&c, "workGraphDialogCloseTitle", "Close"), body,
                                                    wgsText(&c, "workGraphDialogCancel", "Cancel"),
                                                    wgsText(&c, "workGraphDialogClose", "Close"));
  if (!yes) co_return;
  // Picks the machine name from the most specific source available: the row's own machine, then
  // the connection's node key, then its display name.
  const QString machine = row.machine ? *row.machine : connection->nodeKey().value_or(connection->name);
  // The expected conversation id travels with the pane id, so the pane is closed for the
  // conversation the user confirmed and not for one that has taken its place.
  const WorkCloseTarget close = *row.closeTarget;
  const CloseOutcome outcome =
      co_await closeWorkItem(c, *connection, machine, close.paneId, row.title, close.expectConversationId);
  // The outcome brings its own wording, so success and failure take the same path here.
  showMessage(messenger, outcome.message);
}

// ---- WorkGraphScreen ----

WorkGraphScreen::WorkGraphScreen(QWidget* parent) : QWidget(parent) {
  // Wraps the body in a page with a back bar. The body takes all the height the bar leaves, and it
  // finds its providers by itself, so nothing is passed on from here.
  setObjectName(QStringLiteral("work-graph-screen"));
  // A pushed page covers the one below it.
  setAutoFillBackground(true);
  auto* column = edgeColumn(this, 0);
  // As a page of its own it needs a way back; embedded in the sidebar the body has none.
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("work-graph-page-bar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 6, 0);
  auto* back = new QToolButton(bar);
  back->setObjectName(QString::fromLatin1(kWorkGraphBackName));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setText(QStringLiteral("\u2190"));
  back->setToolTip(QStringLiteral("Back (Esc)"));
  back->setAccessibleName(QStringLiteral("Back"));
  back->setFixedSize(34, 34);
  connect(back, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->back();
  });
  row->addWidget(back);
  row->addStretch(1);
  column->addWidget(bar);
  body_ = new WorkGraphBody(this);
  column->addWidget(body_, 1);
}

// Does nothing without a context or when no navigator is found for it. The screen is created after
// that check, so there is no widget left without an owner when the call returns early.
void openWorkGraphScreen(QWidget* context) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  if (!navigator) return;
  (void)navigator->push(new WorkGraphScreen, QString::fromLatin1(kWorkGraphRouteName));
}

}  // namespace wendrake
