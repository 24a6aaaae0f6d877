#pragma once
// The wall's panes as a stream of compact cards in masonry columns, shown in place
// of the tiles when the "masonry-stream" profile is chosen. A card tap focuses its
// pane; Back and Forward walk the stored focus history; Top returns to the head of
// the stream and counts the panes that arrived meanwhile; a card's information
// button says why it is there. No live terminal is drawn here.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/models/workspace_pane_key.h"
#include "app/services/pane_surface/navigation_history.h"
#include "app/services/pane_surface/surface_contracts.h"

class QHBoxLayout;
class QScrollArea;

namespace wendrake {

class Consumer;

// 4 columns from 1100 px, 3 from 720, else 2; a setting of 1 or more wins.
int masonryColumnsFor(double width, int setting);
// 96 + 96 × h, h clamped to 0.5..1.0.
double masonryCardHeight(double itemHeight);
// The column of each item, in item order after sorting by `order`: the lowest running
// height wins, the leftmost on a tie; a height that is not positive counts as 1.
QList<int> masonryColumnsOf(const QList<LayoutItem>& items, int columns);

// What the chrome shows.
struct MasonryChrome {
  int total = -1;
  bool fallback = false;
  bool canBack = false;
  bool canForward = false;
  bool showTop = false;
  int newCount = 0;
  bool operator==(const MasonryChrome&) const = default;
};

class MasonryStreamView : public ScopedView<> {
 public:
  static constexpr const char* kDeviceKey = "desktop";
  static constexpr int kViewportCapacity = 16;

  explicit MasonryStreamView(QWidget* parent = nullptr);
  ~MasonryStreamView() override;

  // What the user does, also used by tests.
  void focusPane(const WorkspacePaneKey& pane);
  void back();
  void forward();
  void top();
  // The explanation of `pane` in a dialog over the window.
  void explain(const WorkspacePaneKey& pane);

  const std::optional<WorkspacePaneKey>& focused() const { return focused_; }
  const NavigationHistory& history() const { return history_; }
  const MasonryChrome& chrome() const { return chrome_; }
  int columnCount() const { return columns_; }
  int cardCount() const { return cards_; }
  // The explanation dialog's texts for `pane`: title, then its lines.
  QStringList explanationFor(const WorkspacePaneKey& pane) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render(Consumer& c) override;
  void bound(Consumer& c) override;
  void save();
  // Makes `next` the history and shows the pane its current entry focuses.
  void stepTo(NavigationHistory next);

  std::optional<WorkspacePaneKey> focused_;
  qint64 revision_ = 1;
  NavigationHistory history_;
  QSet<QString> seen_;
  bool seeded_ = false;
  MasonryChrome chrome_;
  int columns_ = 0;
  int cards_ = 0;
  QHash<QString, Provenance> provenance_;
  QHash<QString, QString> titles_;
  QWidget* chromeBar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  int lastWidth_ = -1;
};

}  // namespace wendrake
