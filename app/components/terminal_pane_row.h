#pragma once
// The picker row of one pane: a thumbnail of its window's layout, the title, an agent
// pill, a meta line and, while the pane's agent works, moving stripes. It can grow
// into a raised card (`expansion` 0..1) that reveals action buttons, and it can carry
// a work item's status, which then sets how strongly the card is drawn.

#include <functional>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "app/components/glyph.h"
#include "app/components/menu_button.h"
#include "app/components/pane_layout_mini_map.h"
#include "app/components/pane_title_text.h"
#include "app/components/pane_signals.h"
#include "app/components/themed.h"
#include "app/models/work_list_item.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace wendrake {

class FlowingStateLayer;
struct AgentRegistryTables;

struct PaneRowAction {
  Glyph icon = Glyph::none;
  QString label;
  std::optional<QColor> color;
  bool iconOnly = false;
  std::function<void()> onTap;
};

struct AgentPillLook {
  QString text;  // the label in capitals
  Glyph icon = Glyph::none;
  QColor color;
  bool operator==(const AgentPillLook&) const = default;
};

// The agent's tile icon and colour from the registry; the row's accent when it has none.
AgentPillLook agentPillLook(const QString& agent, const AgentRegistryTables& registry, const QColor& accent);

struct TerminalPaneRowData {
  QString ordinal;
  QString title;
  QString subtitle;
  // With title lines (resolved by the caller's title rules) the title is a PaneTitleText.
  std::optional<PaneTitleLines> titleLines;
  std::optional<QString> summary;  // the projection's summary
  QString thumbnailLabel;
  QString meta;
  std::optional<QDateTime> time;
  std::function<QString(const QDateTime&)> formatter;
  std::optional<AgentPillLook> agent;
  Glyph trailing = Glyph::none;
  QList<PaneSlot> panes;
  QString activePaneId;
  QString windowLabel;
  QColor accent;
  bool working = false;
  bool unread = false;
  bool selected = false;
  double expansion = 0;
  QList<PaneRowAction> actions;
  std::optional<WorkListItem> workItem;
  // The row's badge before the title (the caller's component); not owned until set.
  std::function<QWidget*()> badge;
};

// Card strength: 1 without a work item, else the strength of its status.
double paneRowStrength(const std::optional<WorkListItem>& item);
// "ordinal|title|active pane id".
QString paneRowSeed(const TerminalPaneRowData& data);

class TerminalPaneRow : public QWidget, public Themed {
  Q_OBJECT
 public:
  explicit TerminalPaneRow(QWidget* parent = nullptr);

  void setData(TerminalPaneRowData data);
  const TerminalPaneRowData& data() const { return data_; }
  std::function<void()> onTap;
  std::function<void()> onLongPress;
  // The row's menu, opened by a secondary click (a right-click on a desktop); no
  // menu without entries. Choosing an entry reports its value.
  std::vector<MenuEntry> menuEntries;
  std::function<void(const QString& value)> onMenuChosen;
  // The menu open now, or null.
  QMenu* openMenu() const;

  void applyTheme(const ThemeData& theme) override;
  FlowingStateLayer* stripes() const { return layer_; }
  bool emphasised() const;
  bool showsUnreadDot() const;
  bool showsSummary() const;
  int visibleActionCount() const;
  double actionsOpacity() const;
  double trailingOpacity() const;
  bool trailingTappable() const;
  bool showsMiniMap() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void rebuild();

  TerminalPaneRowData data_;
  ThemeData theme_;
  FlowingStateLayer* layer_;
  QWidget* content_;
  TapGesture gesture_;
  QPointer<QMenu> menu_;
};

}  // namespace wendrake
