/*
 * Builds the grid's table view: a line of sort chips above one row per pane, inside a scroll area.
 * The entries are flattened into single panes, sorted by the chosen column and turned into rows in
 * that order. Sorting state is not kept here: a chip or row only reports the click through the
 * callbacks, and a new order or newer data takes another call. Rows take their muted and outline
 * colours from applyTheme, while the selected chip uses the theme passed in.
 */
#include "app/screens/command_grid/grid_table_body.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/pane_command_style.h"
#include "app/components/themed.h"
#include "app/models/agent_registry.h"
#include "app/theme/app_theme.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kTableListMargin = 12;
constexpr int kTableListTail = 100;

// One row of the table view.
class TablePaneRow : public QWidget, public Themed {
 public:
  // Reads all it needs from the flat pane here and stores no pointer to it, so the row does not
  // depend on the entries later. The age is worked out once from nowMs and does not advance while
  // the row is on screen.
  TablePaneRow(const FlatPane& flat, qint64 nowMs, QWidget* parent) : QWidget(parent) {
    const MeshPane& pane = *flat.pane;
    // The connection id is part of the name because tmux pane ids such as %1 repeat from one
    // server to the next.
    setObjectName(QStringLiteral("grid-table-row-") + flat.connection->id + QLatin1Char(':') + pane.pane.id);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    // Only the part after the last slash counts: "/usr/bin/vim" becomes "vim", and "vim" stays as
    // it is. A missing or empty command becomes nullopt, which the label shows as "shell".
    const std::optional<QString> command =
        pane.pane.currentCommand && !pane.pane.currentCommand->isEmpty()
            ? std::optional<QString>(pane.pane.currentCommand->section(QLatin1Char('/'), -1))
            : std::nullopt;
    const auto registry = AgentRegistry::tables();
    accent_ = commandAccentColor(command, *registry);
    icon_ = commandIcon(command, *registry);
    auto* row = new QHBoxLayout(this);
    // The left margin of 40 keeps the labels clear of what paintEvent draws there: the bar from 0
    // to 4 and the icon from 14 to 32.
    row->setContentsMargins(40, 0, 10, 0);
    row->setSpacing(10);
    auto* name = new QLabel(command.value_or(QStringLiteral("shell")), this);
    name->setObjectName(QStringLiteral("grid-table-command"));
    name->setMinimumWidth(90);
    row->addWidget(name);
    auto* session = new QLabel(flat.session->name, this);
    session->setObjectName(QStringLiteral("grid-table-session"));
    session->setContentsMargins(6, 1, 6, 1);
    // Without this the label would not paint the Window colour that applyTheme sets as its
    // background.
    session->setAutoFillBackground(true);
    row->addWidget(session);
    window_ = new QLabel(pane.window.name, this);
    row->addWidget(window_, 1);
    age_ = new QLabel(gridCompactAge(pane.lastSeenAt(), nowMs), this);
    row->addWidget(age_);
    session_ = session;
  }
  std::function<void()> onTap;
  void applyTheme(const ThemeData& theme) override {
    dark_ = theme.isDark();
    setTextColour(window_, theme.mutedText);
    setTextColour(age_, theme.mutedText);
    QPalette pal = session_->palette();
    pal.setColor(QPalette::Window, theme.colors.outlineVariant);
    session_->setPalette(pal);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = accent_;
    background.setAlphaF(dark_ ? 0.06 : 0.04);
    p.fillRect(rect(), background);
    p.fillRect(QRect(0, 0, 4, height()), accent_);
    paintGlyph(p, icon_, accent_, QRectF(14, height() / 2.0 - 9, 18, 18));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release and only inside the row, so a press can be called off by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
  }

 private:
  QColor accent_;
  Glyph icon_ = Glyph::terminal;
  QLabel* window_;
  QLabel* age_;
  QLabel* session_;
  bool dark_ = false;
};

}  // namespace

QWidget* gridTableBody(const QList<MachineEntry>& entries, SortColumn sortColumn, bool ascending, qint64 nowMs,
                       const ThemeData& theme, const GridTextLookup& text, const GridTableCallbacks& callbacks) {
  auto* scroll = edgeScrollArea();
  scroll->setObjectName(QStringLiteral("grid-table"));
  auto* page = new QWidget;
  auto* list = new QVBoxLayout(page);
  list->setContentsMargins(kTableListMargin, kTableListMargin, kTableListMargin, kTableListTail);
  list->setSpacing(2);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  struct Chip {
    const char* key;
    const char* fallback;
    SortColumn column;
  };
  for (const Chip& chip : {Chip{"commandGridSortCommand", "Command", SortColumn::command},
                           Chip{"commandGridSortSession", "Project", SortColumn::session},
                           Chip{"commandGridSortWindow", "Window", SortColumn::window},
                           Chip{"commandGridSortActive", "Active", SortColumn::lastActive}}) {
    const bool selected = sortColumn == chip.column;
    QString label = text(chip.key, chip.fallback);
    // The arrow shows the current direction and appears on the selected chip alone.
    if (selected) label += ascending ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
    auto* button = new QToolButton(page);
    // The name carries the enum's number, so reordering SortColumn renames the chips for any code
    // that looks them up.
    button->setObjectName(QStringLiteral("grid-sort-") + QString::number(int(chip.column)));
    button->setText(label);
    button->setCheckable(true);
    button->setChecked(selected);
    if (selected) {
      QPalette pal = button->palette();
      pal.setColor(QPalette::ButtonText, theme.colors.primary);
      button->setPalette(pal);
    }
    // Passes on just the column; whether a second click on the same chip reverses the order is up
    // to the callback. The callback is copied, so callbacks need not outlive this call.
    QObject::connect(button, &QToolButton::clicked, page, [sort = callbacks.sort, column = chip.column] {
      if (sort) sort(column);
    });
    header->addWidget(button);
  }
  header->addStretch(1);
  list->addLayout(header);
  for (const FlatPane& flat : sortPanes(flattenPanes(entries), sortColumn, ascending)) {
    auto* row = new TablePaneRow(flat, nowMs, page);
    // The ids, the names and the window index are captured by value, so a later click needs
    // neither the flat pane nor the entries it came from.
    row->onTap = [open = callbacks.openPane, id = flat.connection->id, session = flat.session->name,
                  window = flat.pane->window.index, pane = flat.pane->pane.id] {
      if (open) open(id, session, window, pane);
    };
    list->addWidget(row);
  }
  // Takes up the spare height, so a short table stays at the top instead of spreading its rows.
  list->addStretch(1);
  scroll->setWidget(page);  return scroll;
}

}  // namespace wendrake
