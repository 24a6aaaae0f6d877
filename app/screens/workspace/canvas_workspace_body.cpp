/*
 * Builds the workspace canvas. render() merges the feed with connections and mesh state into
 * geometry_, declares the pane demands, then filters, sorts and holds the project order before
 * handing the result to the chrome and dish, or to the first-run view. User input returns through
 * callbacks that change the query, facets, sort, stage or folds, and a rebuild runs the pass
 * again. The pane set is published after the frame, and skipped when its sources have not changed.
 * container_ is null until bound() runs, and the destructor undoes what bound()'s post-frame step
 * set up.
 */
#include "app/screens/workspace/canvas_workspace_body.h"

#include <utility>

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/canvas/core/canvas_pack_probe.h"
#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/ports/canvas_strings_scope.h"
#include "app/canvas/ui/canvas_view.h"
#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/models/resume_item.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/account_info_provider.h"
#include "app/services/auth/account_records.h"
#include "runtime/providers/async_notifier.h"
#include "app/providers/auth_provider.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_guest_rows_provider.h"
#include "app/providers/project_colour_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/screens/work_feed/work_open_sheet.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/screens/workspace/canvas_chrome.h"
#include "app/screens/workspace/localized_canvas_strings.h"
#include "app/services/auth/account_machine_scope.h"
#include "app/services/auth/auth_state.h"
#include "app/services/canvas/canvas_session_holders.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/diagnostics/layout_jitter_log.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/navigator.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

// Going through a provider lets the container decide what opens a work item. The default spawns
// the sheet as a detached task, so the caller does not wait for it.
Provider<CanvasWorkOpenSheet> canvasWorkOpenSheetProvider(
    "canvasWorkOpenSheet",
    [](Ref&) -> CanvasWorkOpenSheet {
      return [](QWidget* context, ProviderContainer& container, const ResumeItem& item) {
        spawn(showWorkOpenSheet(context, container, item), "canvas.open_sheet");
      };
    },
    Lifetime::keepAlive);

// A colon or dot would be read as a separator in a tmux target, so "build:1" is refused while
// "build-1" passes. The limit counts UTF-16 units: 64 is accepted, 65 is not. Control and
// invisible format characters are refused too; spaces are allowed.
bool isValidSessionName(const QString& name) {
  if (name.isEmpty() || name.size() > 64) return false;
  for (const QChar ch : name) {
    if (ch == u':' || ch == u'.' || ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
      return false;
  }
  return true;
}

// The chrome, the first-run view and the dish share one column, and render() shows either the
// first-run view or the other two. filterNote_ is left out of the column because it lies over the
// dish, so its geometry has to be set by hand. bindScope() comes last, when the child widgets
// render() uses exist.
CanvasWorkspaceBody::CanvasWorkspaceBody(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QString::fromLatin1(kCanvasWorkspaceBodyName));
  setAutoFillBackground(false);
  strings_ = new CanvasStringsScope(this);
  auto* column = edgeColumn(this, 0);
  chrome_ = new CanvasChrome(this);
  empty_ = new CanvasFirstRunEmpty(this);
  dish_ = new DishView(this);
  dish_->setObjectName(QStringLiteral("canvas-dish"));
  column->addWidget(chrome_);
  column->addWidget(empty_, 1);
  column->addWidget(dish_, 1);
  empty_->hide();
  filterNote_ = new QLabel(this);
  filterNote_->setObjectName(QStringLiteral("canvas-filter-empty"));
  filterNote_->setAlignment(Qt::AlignCenter);
  filterNote_->setWordWrap(true);
  filterNote_->setAttribute(Qt::WA_TransparentForMouseEvents);
  filterNote_->hide();
  bindScope();
}

// Null unless the note is really on screen: isVisible() is also false while a parent is hidden.
QLabel* CanvasWorkspaceBody::filterNote() const { return filterNote_->isVisible() ? filterNote_ : nullptr; }

void CanvasWorkspaceBody::showFilterNote(Consumer& c, bool shown) {
  // A filter that leaves nothing empties the dish, open panes included: the note says
  // which filter did it and how to get the work back.
  if (!shown) {
    filterNote_->hide();
    return;
  }
  const CanvasStrings& strings = strings_->strings();
  QStringList names;
  // Walks the fixed facet list rather than the set, whose order is not stable, so the names always
  // read in the same order. With "Running" active and the query "api" the note names “Running”,
  // “api”.
  for (const QString& facet : canvasFacetNames()) {
    if (activeFacets_.contains(facet)) names.append(QStringLiteral("\u201C") + strings.facetLabel(facet) + QStringLiteral("\u201D"));
  }
  if (!query_.isEmpty()) names.append(QStringLiteral("\u201C") + query_ + QStringLiteral("\u201D"));
  QString text = dlString(c, QStringLiteral("canvasFilterEmpty"), QStringLiteral("No work matches {filter}."));
  text.replace(QStringLiteral("{filter}"), names.join(QStringLiteral(", ")));
  // With both a facet and a search active, the facet hint wins.
  const QString hint = !activeFacets_.isEmpty()
                           ? dlString(c, QStringLiteral("canvasFilterEmptyFacetHint"),
                                      QStringLiteral("Turn the chip off to see all your work again."))
                           : dlString(c, QStringLiteral("canvasFilterEmptySearchHint"),
                                      QStringLiteral("Clear the search to see all your work again."));
  const ThemeData& theme = c.watch(appThemeProvider);
  filterNote_->setText(text + u'\n' + hint);
  filterNote_->setStyleSheet(QStringLiteral("font-size:14px;color:%1;padding:24px;").arg(theme.mutedText.name()));
  placeFilterNote();
  filterNote_->show();
  filterNote_->raise();
}

// The dish's geometry can be used as it stands because both widgets are children of this one and
// share its coordinates. It has to be repeated after a resize, since no layout moves the note.
void CanvasWorkspaceBody::placeFilterNote() {
  if (dish_) filterNote_->setGeometry(dish_->geometry());
}

// Both flags are set in the post-frame step of bound(), so a body destroyed before its first frame
// leaves the feed and the hooks alone. The probe is flushed while its sink is still set; clearing
// the sink first would leave the flushed records nowhere to go.
CanvasWorkspaceBody::~CanvasWorkspaceBody() {
  if (mounted_ && container_) container_->read(workFeedProvider).setScreenMounted(false);
  if (hooksSet_) {
    CanvasJitter::setHook({});
    CanvasPackProbe::instance().flush(QDateTime::currentMSecsSinceEpoch());
    CanvasPackProbe::instance().setSink({});
  }
  endPresentation();
}

bool CanvasWorkspaceBody::event(QEvent* e) {
  const bool handled = ScopedView::event(e);
  // Covered or uncovered: the pane demands are withdrawn or declared again.
  if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && consumer()) {
    // Queued so that the rebuild runs after the show or hide has been fully handled, not in the
    // middle of it.
    QPointer<CanvasWorkspaceBody> self(this);
    QMetaObject::invokeMethod(this, [self] {
      if (self) self->rebuild();
    }, Qt::QueuedConnection);
  }
  return handled;
}

void CanvasWorkspaceBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeFilterNote();
  // A drag can deliver many resizes within one frame; rebuildQueued_ folds them into one rebuild.
  // The flag is cleared before rebuild(), so a resize caused by that rebuild can queue the next
  // one.
  if (consumer() && !rebuildQueued_) {
    rebuildQueued_ = true;
    QPointer<CanvasWorkspaceBody> self(this);
    FrameScheduler::instance().addPostFrameCallback([self] {
      if (!self) return;
      self->rebuildQueued_ = false;
      self->rebuild();
    });
  }
}

// Three answers: no value without a navigator, true when this widget or an ancestor below the
// navigator is the current page, false otherwise. declarePanes() withdraws the demands only on an
// explicit false, so a canvas hosted without a navigator keeps its panes.
std::optional<bool> CanvasWorkspaceBody::readRouteIsCurrent() const {
  Navigator* nav = Navigator::of(this);
  if (!nav) return std::nullopt;
  for (const QWidget* w = this; w && w != nav; w = w->parentWidget()) {
    if (nav->isCurrent(w)) return true;
  }
  return false;
}

void CanvasWorkspaceBody::bound(Consumer& c) {
  container_ = &c.container();
  QPointer<CanvasWorkspaceBody> self(this);
  FrameScheduler::instance().addPostFrameCallback([self] {
    // mounted_ makes this a one-time step even if bound() runs again before or after the frame.
    if (!self || self->mounted_ || !self->container_) return;
    self->mounted_ = true;
    self->container_->read(workFeedProvider).setScreenMounted(true);
    self->hooksSet_ = true;
    CanvasJitter::setHook([](const QString& region, const QString& value) {
      LayoutJitterLog::instance().note(region, value);
    });
    CanvasPackProbe::instance().setSink([](const QString& kind, const Json& fields) {
      PhoneDiagnosticLog::instance().addStructured(kind, fields);
    });
  });
}

// Measures the whole window, not this widget, so the stage capacity and pane columns do not depend
// on how much room the chrome or neighbouring widgets take.
QSizeF CanvasWorkspaceBody::screenSize() const {
  const QWidget* top = window();
  return top ? QSizeF(top->size()) : QSizeF(size());
}

// Dropping the held order makes the next render take the fresh sort as it is, where hold() would
// otherwise keep known projects in place. The raised revision reaches the dish as viewRevision.
// Call it before rebuild(), or that pass still uses the old order.
void CanvasWorkspaceBody::reorder() {
  held_.clear();
  ++viewRevision_;
}

void CanvasWorkspaceBody::setQuery(const QString& text) {
  query_ = text.trimmed();
  reorder();
  rebuild();
}

void CanvasWorkspaceBody::toggleFacet(const QString& facet) {
  // remove() returns true when the facet was in the set, so one call both tests and switches it
  // off; only a facet that was absent gets inserted.
  if (!activeFacets_.remove(facet)) activeFacets_.insert(facet);
  reorder();
  rebuild();
}

void CanvasWorkspaceBody::setSort(CanvasSort sort) {
  sort_ = sort;
  reorder();
  rebuild();
}

void CanvasWorkspaceBody::startWork(const std::optional<QString>& project) {
  if (!container_) return;
  // The sheet starts on a machine: the first connected one of the project's items,
  // else the sheet's own default. The work joins the tmux session the project's live
  // items sit in there, when there is one.
  StartNewWorkRequest request;
  // Without a project, or with no connected machine among its items, the request stays at its
  // defaults.
  if (project) {
    const Census machines = census(*project, false);
    if (!machines.connected.isEmpty()) {
      const auto& [machine, connection] = machines.connected.first();
      request.connectionId = connection.id;
      const QStringList sessions = liveSessionsOf(*project, machines, true).value(machine);
      // request.project receives the name of a live session, not the project's own name. With
      // several sessions on that machine the first is used.
      if (!sessions.isEmpty()) request.project = sessions.first();
    }
  }
  showStartNewWorkSheet(this, *container_, std::move(request));
}

void CanvasWorkspaceBody::showMessage(const QString& text) {
  if (OverlayHost* host = OverlayHost::of(this)) {
    SnackBar bar;
    bar.text = text;
    (void)host->snackBars().show(std::move(bar));
  }
}

// Callers change their state first, because render() reads the members afresh.
void CanvasWorkspaceBody::rebuild() { rerender(); }

void CanvasWorkspaceBody::render(Consumer& c) {
  // 1. The geometry feed.
  const CanvasFeed& feed = c.watch(canvasFeedProvider);
  const ConnectionsState& saved = c.watch(connectionsProvider);
  const MeshState& mesh = c.watch(meshStateProvider);
  QList<CanvasItem> geometry = withPaneGeometry(feed.items, saved.connections, mesh, memo_);
  // Marked rather than kept: a copy of the last published items would keep a second
  // list of every pane alive.
  if (geometry != geometry_) geometryPublished_ = false;
  // Stored before anything below runs: declarePanes(), the filter and the deferred publish read
  // geometry_, not the feed.
  geometry_ = std::move(geometry);
  // 2. The stage and the screen.
  const CanvasStageState stage = c.watch(canvasStageProvider);
  const QSizeF screen = screenSize();
  (void)c.watch(paneGuestRowsProvider);
  (void)c.watch(settingsProvider);
  // The observer tiles' closing covers and projections.
  (void)c.watch(paneClosingViewProvider);
  (void)c.watch(paneViewLanguagesProvider);
  refreshObserverTiles();
  // 3. Demands, and the publish after the frame.
  declarePanes(stage, screen);
  // A publish is skipped only if the items have not changed since the last one and the stage,
  // connections and route state equal those it was made from. The route is part of the comparison
  // because coming back into view must publish again even when the data is the same.
  const bool repeats = geometryPublished_ && publishedFrom_ &&
                       *publishedFrom_ == PublishedFrom{stage, saved.connections, readRouteIsCurrent()};
  if (!publishQueued_ && !repeats) {
    publishQueued_ = true;
    QPointer<CanvasWorkspaceBody> self(this);
    FrameScheduler::instance().addPostFrameCallback([self] {
      if (!self) return;
      // Cleared first so that a render triggered by the publish can queue another. The stage is
      // read again here rather than captured, so a change made between the render and the end of
      // the frame is included.
      self->publishQueued_ = false;
      const CanvasStageState& now = self->container_->state(canvasStageProvider);
      self->geometryPublished_ = true;
      self->publishedFrom_ =
          PublishedFrom{now, self->container_->state(connectionsProvider).connections, self->readRouteIsCurrent()};
      self->publish(self->geometry_, now);
    });
  }
  // 4. Filter.
  const bool filtered = !activeFacets_.isEmpty() || !query_.isEmpty();
  // Unfiltered, the list is the geometry's own, not a copy of every item.
  QList<CanvasItem> kept = filtered ? QList<CanvasItem>() : geometry_;
  if (filtered) {
    for (const CanvasItem& item : std::as_const(geometry_)) {
      if (matchesSearch(item, activeFacets_, query_)) kept.append(item);
    }
  }
  // 5. Shown projects in feed order.
  QStringList shownProjects;
  // Keeps a project only if at least one of its items passed the filter. With feed order A, B, C
  // and matches in C and A the result is A, C.
  for (const QString& p : feed.projects) {
    for (const CanvasItem& item : kept) {
      if (item.project == p) {
        shownProjects.append(p);
        break;
      }
    }
  }
  // 6. The canvas runs as desktop here.
  c.read(canvasStageProvider).setDeviceClass(canvas::CanvasDeviceClass::desktop);
  // 7. Sort, 8. hold.
  const SortedCellAxis sorted =
      sortCellAxis(CanvasFeed{kept, shownProjects, feed.revision}, sort_, cellAddresses(geometry_, saved.connections, mesh, memo_));
  // Held against the current item, so a new sort does not move known projects while the user stays
  // on one item. The held order lives in held_ across renders.
  projects_ = held_.hold(sorted.projects, stage.currentId);
  shown_ = sorted.items;
  // 9. The empty state.
  const WorkFeedState& work = c.watch(workFeedProvider);
  const auto& account = c.watch(accountInfoProvider);
  const auto* info = account.dataOrNull();
  // Two levels can be empty: the provider may have no data yet, and the data may hold no account.
  // Both count as not loaded.
  const bool accountLoaded = info && info->has_value();
  bool accountHasMachines = false;
  if (accountLoaded) {
    const auto ids = activeAccountMachineIds(&**info);
    accountHasMachines = ids && !ids->isEmpty();
  }
  // Takes the unfiltered geometry, so a search without matches leads to the filter note and not to
  // the first-run view.
  firstRunShown_ = showsFirstRun({.feedEmpty = geometry_.isEmpty(),
                                  .filtered = filtered,
                                  .loading = work.loading,
                                  .error = work.error.has_value(),
                                  .accountLoaded = accountLoaded,
                                  .accountHasMachines = accountHasMachines});
  // 10. Strings for the whole subtree.
  strings_->setStrings(std::make_shared<LocalizedCanvasStrings>(LocalizedCanvasStrings::resolve(c)));
  const ThemeData& theme = c.watch(appThemeProvider);
  (void)theme;
  // 11. Compose.
  chrome_->setVisible(!firstRunShown_);
  empty_->setVisible(firstRunShown_);
  dish_->setVisible(!firstRunShown_);
  showFilterNote(c, !firstRunShown_ && filtered && shown_.isEmpty());
  if (firstRunShown_) {
    empty_->render(c);
    CanvasJitter::note(QStringLiteral("canvas.chrome"), QStringLiteral("hidden"));
    // The chrome and dish are hidden here and keep their previous inputs until a later render
    // reaches the code below.
    return;
  }
  QPointer<CanvasWorkspaceBody> self(this);
  CanvasChromeInputs chrome;
  chrome.activeFacets = activeFacets_;
  chrome.onQueryChanged = [self](const QString& text) {
    if (self) self->setQuery(text);
  };
  chrome.onFacetToggled = [self](const QString& facet) {
    if (self) self->toggleFacet(facet);
  };
  // Tests the unfiltered items; with the filtered list, one active facet could make the others
  // look empty.
  chrome.facetHasItems = [items = geometry_](const QString& facet) {
    for (const CanvasItem& item : items) {
      if (matchesFacet(item, facet)) return true;
    }
    return false;
  };
  const QString recent = dlString(c, QStringLiteral("canvasSortRecent"), QStringLiteral("Recent"));
  const QString stable = dlString(c, QStringLiteral("canvasSortStable"), QStringLiteral("Stable"));
  chrome.sortLabels = {recent, stable};
  chrome.currentSortLabel = sort_ == CanvasSort::recent ? recent : stable;
  chrome.onSortSelected = [self](int index) {
    // The index follows the order of sortLabels above, so 0 is recent and anything else is stable.
    // Change both together.
    if (self) self->setSort(index == 0 ? CanvasSort::recent : CanvasSort::stable);
  };
  chrome.onStartWork = [self] {
    if (self) self->startWork(std::nullopt);
  };
  chrome_->setInputs(std::move(chrome));

  DishInputs in;
  in.items = shown_;
  in.projects = projects_;
  if (const QStringList& axis = c.watch(canvasColourAxisProvider); !axis.isEmpty()) in.colourAxis = axis;
  in.spaceProjects = shownProjects;
  in.heroId = stage.currentId;
  in.stages = stage.stages;
  in.queues = stage.queues;
  // Folds are left out while a filter is active, so a match inside a folded project is not handed
  // over as folded. The stored folds are untouched and return when the filter is cleared.
  if (!filtered) in.folded = c.watch(canvasFoldedProvider);
  in.layoutRevision = feed.revision;
  in.viewRevision = viewRevision_;
  in.paneColumns = canvasPaneColumns(screen);
  // The spotlight needs a hovered item that is staged in the current space; hovering any other
  // item sets only hoveredId.
  if (hoveredId_ && stage.space && stage.isStaged(*stage.space, *hoveredId_)) in.spotlightId = hoveredId_;
  in.hoveredId = hoveredId_;
  in.onOpen = [self](const CanvasItem& item) {
    if (self) self->open(item);
  };
  in.onFocus = [self](const QString& id) {
    if (self) self->focusItem(id);
  };
  in.onTravel = [self](const QString& project) {
    if (self && self->container_) self->container_->read(canvasStageProvider).travel(project);
  };
  in.onRetract = [self](const CanvasItem& item) {
    if (self && self->container_) self->container_->read(canvasStageProvider).close(item.project, item.id);
  };
  in.onClose = [self](const CanvasItem& item) {
    if (self) spawn(self->closeItem(item), "canvas.close_item");
  };
  in.onNewWork = [self](const QString& project) {
    if (self) self->startWork(project);
  };
  in.onRenameProject = [self](const QString& project) {
    if (self) spawn(self->renameProject(project), "canvas.rename_project");
  };
  in.onCloseProject = [self](const QString& project) {
    if (self) spawn(self->closeProject(project), "canvas.close_project");
  };
  in.onFoldChanged = [self](const QString& project, bool folded) {
    if (!self || !self->container_) return;
    self->container_->read(canvasFoldedProvider).setFolded(project, folded);
    self->reorder();
    self->rebuild();
  };
  in.projectActionsAllowed = [](const QString& project) { return project != unsortedProject(); };
  in.onHoverEnter = [self](const QString& id, const QRect&) {
    // Repeated enter events for the same item stop here, which saves a full rebuild for each.
    if (!self || self->hoveredId_ == id) return;
    self->hoveredId_ = id;
    self->rebuild();
  };
  in.onHoverExit = [self] {
    if (!self || !self->hoveredId_) return;
    self->hoveredId_.reset();
    self->rebuild();
  };
  // pane() records a changed slot size and schedules a rebuild after the frame. That second pass
  // is needed because declarePanes() runs earlier in render() and can only use sizes recorded
  // before it.
  in.paneBuilder = [self](const CanvasItem& item, bool front, QSizeF slot) -> QWidget* {
    return self ? self->pane(item, front, slot) : nullptr;
  };
  dish_->setInputs(std::move(in));
  CanvasJitter::note(QStringLiteral("canvas.chrome"), [this] {
    return QStringLiteral("%1x%2").arg(chrome_->width()).arg(chrome_->height());
  });
  CanvasJitter::note(QStringLiteral("canvas.dish"), [this] {
    return QStringLiteral("%1x%2").arg(dish_->width()).arg(dish_->height());
  });
}

}  // namespace wendrake
