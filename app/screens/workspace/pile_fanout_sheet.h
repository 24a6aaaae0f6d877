#pragma once
// The whole pile of one wall slot in a bottom sheet: any pane in it can be brought
// to the top, and panes whose work ended can be dismissed. Beside it the short
// "how long ago" label of the wall's tombstones, history and pile rows.

#include <functional>
#include <optional>

#include <QSet>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/models/local_micros.h"
#include "runtime/async/completer.h"

class QVBoxLayout;

namespace wendrake {

class Consumer;
struct MeshState;
class ProviderContainer;
struct WorkspacePaneKey;

// "just now" under a minute (and for a time ahead of now), else whole minutes,
// hours or days followed by "m ago", "h ago" or "d ago".
QString relativeTimeLabel(LocalMicros time, LocalMicros now);
QString relativeTimeLabel(LocalMicros time);

// What the wall shows as a pane's name: the primary label of its hub projection,
// else session name + " · " + pane id.
QString wallPaneTitle(const MeshState& fleet, const WorkspacePaneKey& key, const QString& language);
// The saved machine's name (`name`); without one, the connection id with its first
// "mesh-" removed (a raw id means nothing to the user where a name exists).
QString wallMachineText(const QString& connectionId, const QString& name = {});
// The same, with the name read from the saved connections.
QString wallMachineText(ProviderContainer& container, const QString& connectionId);

// A row of the wall's history and pile lists; a tap runs `onTap` (none: the row does nothing).
class WallTapRow : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> onTap;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The desktop wall's sheet for one slot. It follows its pile by the panes it holds:
// when a compaction renumbers the slots it moves to the slot that now holds them,
// and it closes once none of them is on a pile any more.
class PileFanoutSheet : public ScopedView<> {
 public:
  explicit PileFanoutSheet(QString slotId, QWidget* parent = nullptr);

  const QString& slotId() const { return slotId_; }
  // Rows shown (0 with the "Nothing in this pile." text).
  int rowCount() const { return rows_; }

 private:
  void render(Consumer& c) override;

  QString slotId_;
  QSet<QString> keys_;  // canonical keys of the pile last shown
  QVBoxLayout* list_ = nullptr;
  int rows_ = 0;
  bool closing_ = false;
};

// Opens the sheet for `slotId` over `context`'s window; completes when it closes.
Future<QVariant> showPileFanout(QWidget* context, const QString& slotId);

}  // namespace wendrake
