#pragma once
// The work graph as a vertical list: a header per section, one card per row with the
// row the user is on enlarged as the hero card and scrolled into view, quiet rows
// folded under their section, one note naming the unreachable machines and the rows
// without a section in an "Unsorted" tray. Also the pieces the three graph views
// share: a row's state word, the live pane behind a row, its title and thumbnail.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include "app/components/scoped_view.h"
#include "app/components/work_list/work_list_widget.h"
#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/work_list/work_graph.h"


namespace wendrake {

class Consumer;
class ProviderContainer;
class ScheduledCall;
class Ticker;
enum class Glyph;

inline constexpr int kWorkGraphRevealRetries = 30;
inline constexpr int kWorkGraphRevealMs = 260;
inline constexpr double kWorkGraphRevealAlignment = 0.25;
inline constexpr int kWorkGraphMiniMapWidth = 30;
inline constexpr int kWorkGraphMiniMapHeight = 22;

// The short state word of a row in the graph views ("" for an idle row).
QString nodeStateLine(const WorkListItem& item);

// The fleet's panes by machine name and tmux pane id, so each card's lookup is one
// hash probe. The first connection (in list order) whose node key is the machine,
// and its first pane of that id, wins. It keeps copies of the connections and the
// mesh it was built from (cheap: both share their data), so its answers stay valid
// and `update` can tell by that sharing whether the fleet changed since. Building
// copies no pane record; `find` makes each record on first asking.
class MeshPaneIndex {
 public:
  MeshPaneIndex();
  MeshPaneIndex(const QList<Connection>& connections, const MeshState& mesh);
  MeshPaneIndex(MeshPaneIndex&&) noexcept;
  MeshPaneIndex& operator=(MeshPaneIndex&&) noexcept;
  ~MeshPaneIndex();
  // Rebuilds unless `connections` and `mesh` are still the very data it was built
  // from; true when it rebuilt.
  bool update(const QList<Connection>& connections, const MeshState& mesh);
  const MeshPane* find(const std::optional<QString>& machine, const std::optional<QString>& paneId) const;
  qsizetype size() const { return size_; }

 private:
  struct Entry;
  void rebuild();

  bool built_ = false;
  QList<Connection> connections_;
  MeshState mesh_;
  std::vector<QList<TmuxSession>> kept_;  // the walked sessions the entries point into
  QHash<QString, QHash<QString, Entry>> machines_;
  qsizetype size_ = 0;
};

// The same answer as MeshPaneIndex::find by a walk of the fleet, for a single lookup.
std::optional<MeshPane> walkMeshPanes(const QList<Connection>& connections, const MeshState& mesh,
                                      const std::optional<QString>& machine, const std::optional<QString>& paneId);
// The live pane of a machine and pane id in `container`'s saved connections and fleet.
std::optional<MeshPane> resolveMeshPane(ProviderContainer& container, const std::optional<QString>& machine,
                                        const std::optional<QString>& paneId);

// One action offered for one row; its colour is a theme role, none the normal one.
struct WorkGraphRowAction {
  Glyph icon;
  QString label;
  std::optional<ColorRole> colour;
  std::function<void()> run;
};
using WorkGraphRowActions = std::function<std::vector<WorkGraphRowAction>(const WorkListItem& item)>;
using WorkGraphItemAction = std::function<void(const WorkListItem& item)>;

// The pane-aware title: the pane title text of the resolved pane's projection (two
// lines, secondary title allowed), else the plain title in two lines.
class WorkGraphTitle : public QWidget {
  Q_OBJECT
 public:
  WorkGraphTitle(ProviderContainer* container, const MeshPane* pane, const QString& title, const TextStyle& style,
                 const QColor& colour, QWidget* parent = nullptr);
  // The pane title text is shown (the pane was found with a projection).
  bool paneAware() const { return paneAware_; }
  QString text() const { return text_; }

 private:
  bool paneAware_ = false;
  QString text_;
};

// The layout thumbnail of the resolved pane's window, labelled "w<index>" when its
// session has more than one window; an empty box of the size otherwise.
class WorkGraphMiniMap : public QWidget {
  Q_OBJECT
 public:
  WorkGraphMiniMap(const MeshPane* pane, const ThemeData& theme, int width, int height, QWidget* parent = nullptr);
  bool empty() const { return empty_; }
  std::optional<QString> windowLabel() const { return label_; }

 private:
  bool empty_ = true;
  std::optional<QString> label_;
};

class WorkGraphView : public ScopedView<QScrollArea> {
  Q_OBJECT
 public:
  explicit WorkGraphView(QWidget* parent = nullptr);
  ~WorkGraphView() override;

  // Redraws the list; a changed current item id starts a new reveal of its hero card.
  void setGraph(WorkGraph graph, std::optional<QString> currentItemId, WorkGraphRowActions rowActions,
                WorkGraphItemAction onAttach, WorkGraphItemAction onFocus);
  // Rebuilds from the last inputs (after the theme or the fleet changed).
  void redraw();

  const WorkGraph& graph() const { return graph_; }
  // The first hero card, or null.
  QWidget* heroCard() const { return hero_; }
  bool revealed() const { return revealed_; }
  int revealAttempts() const { return attempts_; }
  // The fold at `index` (in list order) is expanded.
  bool foldExpanded(int index) const { return expandedFolds_.value(index, false); }
  void setFoldExpanded(int index, bool expanded);

 private:
  void render(Consumer&) override { redraw(); }
  void bound(Consumer& c) override;
  void scheduleReveal();
  void tryReveal();

  WorkGraph graph_;
  std::optional<QString> current_;
  WorkGraphRowActions rowActions_;
  WorkGraphItemAction onAttach_, onFocus_;
  QPointer<QWidget> hero_;
  bool revealed_ = false;
  int attempts_ = 0;
  int revealSerial_ = 0;
  QHash<int, bool> expandedFolds_;
  std::unique_ptr<Ticker> scroll_;
  std::unique_ptr<ScheduledCall> deferred_;
  MeshPaneIndex index_;
  int scrollFrom_ = 0, scrollTo_ = 0;
  ProviderContainer* container_ = nullptr;
};

}  // namespace wendrake
