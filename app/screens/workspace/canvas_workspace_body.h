#pragma once
// The Work tab's body on the desktop: the work feed as the canvas. On every build it
// enriches the canvas feed with pane geometry, filters it by the chrome's search and
// facets, sorts it, holds the project order while the current item stays, hands all
// of it to the dish view, declares the current project's staged panes to the
// canvas's tile registry and, after the frame, publishes the pane set and the
// covering pane. With no work at all it shows the first-run state instead.
//
// The build pass lives in canvas_host_pass, the staged panes in
// canvas_staged_panes.cpp, the project and card actions in canvas_actions.cpp.

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/canvas_stage.h"
#include "app/models/connection.h"
#include "app/models/pane_ref.h"
#include "app/screens/workspace/canvas_host_pass.h"
#include "app/services/canvas/cell_axis_sort.h"
#include "app/services/terminal/presentation_lifecycle.h"
#include "runtime/providers/provider.h"

class QLabel;

namespace wendrake {

class CanvasChrome;
class CanvasFirstRunEmpty;
class CanvasStringsScope;
class Consumer;
class DishView;
class ProviderContainer;
struct ResumeItem;
struct Connection;

// Opens the work open sheet of a resumable conversation (continue, resume or fresh);
// tests put a recorder in its place.
using CanvasWorkOpenSheet = std::function<void(QWidget* context, ProviderContainer& container, const ResumeItem& item)>;
extern Provider<CanvasWorkOpenSheet> canvasWorkOpenSheetProvider;  // keepAlive

// A project name fit to be a tmux session name: not empty, at most 64 characters,
// no ":" or "." (tmux target separators) and no control characters.
bool isValidSessionName(const QString& name);

inline constexpr const char* kCanvasWorkspaceBodyName = "canvas-workspace-body";

class CanvasWorkspaceBody : public ScopedView<>, public PresentationAwareState {
  Q_OBJECT
 public:
  explicit CanvasWorkspaceBody(QWidget* parent = nullptr);
  ~CanvasWorkspaceBody() override;

  // Read by tests and the device-control bridge.
  DishView* dish() const { return dish_; }
  CanvasChrome* chrome() const { return chrome_; }
  CanvasFirstRunEmpty* firstRun() const { return empty_; }
  const QList<CanvasItem>& geometryItems() const { return geometry_; }
  const QList<CanvasItem>& shownItems() const { return shown_; }
  const QStringList& shownProjects() const { return projects_; }
  qint64 viewRevision() const { return viewRevision_; }
  bool firstRunShown() const { return firstRunShown_; }
  // The note over an empty dish when the search or the facets leave no work, or null
  // while it is hidden.
  QLabel* filterNote() const;
  // Runs the build pass now (it also runs on every watched change).
  void rebuild();

  // The actions the dish and the chrome trigger; public so tests can run them.
  void open(const CanvasItem& item);
  QCoro::Task<void> openPane(CanvasItem item);
  void focusItem(const QString& id);
  QCoro::Task<void> closeItem(CanvasItem item);
  QCoro::Task<void> closeProject(QString project);
  QCoro::Task<void> renameProject(QString project);
  void setQuery(const QString& text);
  void toggleFacet(const QString& facet);
  void setSort(CanvasSort sort);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  std::optional<bool> readRouteIsCurrent() const override;

 private:
  struct Census {
    int count = 0;
    QList<QPair<QString, Connection>> connected;
    QStringList unconnected;
  };

  void render(Consumer& c) override;
  void bound(Consumer& c) override;
  void reorder();
  void startWork(const std::optional<QString>& project);
  QSizeF screenSize() const;
  void declarePanes(const CanvasStageState& stage, QSizeF screen);
  QWidget* pane(const CanvasItem& item, bool front, QSizeF slot);
  // The hub's description and the closing mark of each observer tile's pane, as they
  // are now: they change without a new layout of the stage.
  void refreshObserverTiles();
  void publish(QList<CanvasItem> items, CanvasStageState stage);
  void showMessage(const QString& text);
  void showFilterNote(Consumer& c, bool shown);
  void placeFilterNote();
  Census census(const QString& project, bool liveOnly);
  // Session names per connected machine that the project's live items sit in.
  QHash<QString, QStringList> liveSessionsOf(const QString& project, const Census& census, bool liveOnly);
  QCoro::Task<std::optional<QString>> runRoutine(QString failure, QString routine, QString inputJson);
  std::optional<QString> nodeIpFor(const Connection& connection, QString* problem);
  // Runs `routine` once per session of the project on each connected machine, with
  // the input (JSON text) that `input` makes of the machine's node and the session;
  // `done` hears of each session it went through on. Then the hub's tree again. What
  // failed, a line each; none once the body is gone.
  QCoro::Task<std::optional<QStringList>> runOnProjectSessions(
      QString project, Census people, bool liveOnly, QString failure, QString routine,
      std::function<QString(const QString& node, const QString& session)> input,
      std::function<void(const Connection& connection, const QString& session)> done);

  ProviderContainer* container_ = nullptr;
  CanvasStringsScope* strings_ = nullptr;
  CanvasChrome* chrome_ = nullptr;
  CanvasFirstRunEmpty* empty_ = nullptr;
  DishView* dish_ = nullptr;
  QLabel* filterNote_ = nullptr;

  QSet<QString> activeFacets_;
  QString query_;
  std::optional<QString> hoveredId_;
  CanvasSort sort_ = CanvasSort::recent;
  HeldProjectOrder held_;
  qint64 viewRevision_ = 0;
  CanvasGeometryMemo memo_;
  std::optional<PaneRef> lastCover_;
  QHash<QString, QSizeF> slotSizes_;
  QHash<QString, QPointer<QWidget>> panes_;  // by key: "canvas-pane-" / "canvas-observer-" + id

  QList<CanvasItem> geometry_;
  QList<CanvasItem> shown_;
  QStringList projects_;
  bool firstRunShown_ = false;
  bool mounted_ = false;
  // What the last publish read. A publish of the same hands on the same pane set and
  // cover, so none is queued: queuing one asks for a frame, which repaints the whole
  // window (the pane on the canvas too) on every beat of the fleet.
  struct PublishedFrom {
    CanvasStageState stage;
    QList<Connection> connections;
    std::optional<bool> routeCurrent;
    bool operator==(const PublishedFrom&) const = default;
  };
  std::optional<PublishedFrom> publishedFrom_;
  bool geometryPublished_ = false;  // geometry_ is what the last publish read
  bool publishQueued_ = false;
  bool rebuildQueued_ = false;
  bool hooksSet_ = false;
};

}  // namespace wendrake
