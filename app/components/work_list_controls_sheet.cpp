/*
 * Shows a bottom sheet whose controls edit its own copy of a work list query. The constructor
 * builds the controls once, without their state. Each callback derives a changed query from query_
 * and hands it to _set(), which stores it, runs refresh() and reports it to the caller's function.
 * refresh() is the way back: it finds the controls by object name and writes the state of query_
 * into them. The names given while building and those looked up in refresh() must therefore stay
 * equal.
 */
#include "app/components/work_list_controls_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_switch.h"
#include "app/components/dl_text.h"
#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_list/work_section_components.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kControlsChipSpacing = 8;
constexpr int kControlsMenuItemHeight = 48;

// A bar of 32 by 4, centred across the width with 8 pixels above and below it in the fixed height
// of 20.
class DragHandle : public QWidget {
 public:
  explicit DragHandle(QWidget* parent) : QWidget(parent) {
    setFixedHeight(20);
    // Presses and drags on the bar go to the widget beneath it instead of ending here.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFill(p, QRectF(width() / 2.0 - 16, 8, 32, 4), withOpacity(palette().color(QPalette::WindowText), 0.3), 2);
  }
};

// Falls back to the English text when the widget is not under a provider scope, so it can be
// called before the sheet is placed in the overlay.
QString controlsText(QWidget* w, const QString& key, const QString& english) {
  ProviderContainer* c = ProviderScope::of(w);
  return c ? dlString(*c, key, english) : english;
}

}  // namespace

QWidget* makeSheetDragHandle(QWidget* parent) { return new DragHandle(parent); }

Future<QVariant> showWorkListControlsSheet(QWidget* context, WorkListQueryChanged onChanged, WorkListPreset preset,
                                           WorkListQuery query) {
  OverlayHost* host = OverlayHost::of(context);
  // Without an overlay host the caller still gets a future, already completed with an empty value,
  // and no sheet is made. Changes reach the caller through onChanged, not through this future.
  if (!host) {
    Completer<QVariant> none;
    none.complete(QVariant());
    return none.future();
  }
  auto* sheet = new WorkListControlsSheet(preset, std::move(query), std::move(onChanged));
  SheetOptions options;
  options.maxHeight = 1.0;
  return host->showModalBottomSheet(sheet, options);
}

// Builds top to bottom into column_, which the helper methods use both to append rows and to find
// the parent for new widgets. It must be set before the first of them is called.
WorkListControlsSheet::WorkListControlsSheet(WorkListPreset preset, WorkListQuery query,
                                             WorkListQueryChanged onChanged, QWidget* parent)
    : WorkListWidget(parent), preset_(preset), query_(std::move(query)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("work-list-controls"));
  auto* outer = edgeColumn(this, 0);
  outer->addWidget(makeSheetDragHandle(this));
  auto* scroll = edgeScrollArea(this);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  body->setAutoFillBackground(false);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(0, 0, 0, 16);
  column_->setSpacing(0);
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  // Header: title and Reset.
  auto* header = new QWidget(body);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 16, 8);
  auto* title = new DLText(QStringLiteral("workListControlsViewControls"),
                           {.fallback = QStringLiteral("View controls"), .style = theme().text.titleMedium}, header);
  title->setObjectName(QStringLiteral("controls-title"));
  headerRow->addWidget(title, 1);
  auto* reset = new QPushButton(header);
  reset->setObjectName(QStringLiteral("controls-reset"));
  reset->setFlat(true);
  reset->setCursor(Qt::PointingHandCursor);
  reset_ = reset;
  connect(reset, &QPushButton::clicked, this, [this] {
    // Goes back to the defaults of the preset but carries the current search text over, so a reset
    // does not clear a search.
    _set(WorkListQuery::presetDefault(preset_).copyWith({.query = query_.query}));
  });
  headerRow->addWidget(reset);
  column_->addWidget(header);

  // Kinds: the last one cannot be switched off.
  section(QStringLiteral("Kinds"));
  {
    auto* flow = new QWidget(body);
    auto* row = new QHBoxLayout(flow);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(kControlsChipSpacing);
    for (WorkRowKind kind : {WorkRowKind::strand, WorkRowKind::pane, WorkRowKind::visit}) {
      const QString label = kind == WorkRowKind::strand ? QStringLiteral("Work")
                            : kind == WorkRowKind::pane ? QStringLiteral("Panes")
                                                        : QStringLiteral("Recent pages");
      // The object name takes what follows the first dot of toString(), so "X.pane" gives
      // "kind-pane". refresh() builds the name in the same way to find the chip.
      row->addWidget(chip(label, QStringLiteral("kind-") + toString(kind).section(QLatin1Char('.'), 1), [this, kind] {
        // Works on the set in query_ and not on the checked state of the chip, which keeps the
        // query the one source of truth.
        EnumSet<WorkRowKind> kinds = query_.kinds;
        if (kinds.contains(kind)) {
          kinds.remove(kind);
        } else {
          kinds.insert(kind);
        }
        // The click has already unchecked the chip by itself. refresh() checks it again from the
        // unchanged query, and the caller is not told, as nothing changed.
        if (kinds.isEmpty()) {
          refresh();
          return;
        }
        _set(query_.copyWith({.kinds = kinds}));
      }));
    }
    row->addStretch();
    column_->addWidget(flow);
  }

  section(QStringLiteral("Show"));
  {
    auto* flow = new QWidget(body);
    auto* grid = new QVBoxLayout(flow);
    grid->setContentsMargins(16, 0, 16, 0);
    grid->setSpacing(kControlsChipSpacing);
    QHBoxLayout* line = nullptr;
    int inLine = 0;
    for (WorkListFacet facet : {WorkListFacet::needsYou, WorkListFacet::running, WorkListFacet::onScreen,
                                WorkListFacet::agents, WorkListFacet::closed, WorkListFacet::read}) {
      // Starts a new line of chips after every third, so the fourth facet opens the second line.
      if (!line || inLine == 3) {
        line = new QHBoxLayout;
        line->setSpacing(kControlsChipSpacing);
        grid->addLayout(line);
        inLine = 0;
      }
      line->addWidget(chip(workListLabel(facet), QStringLiteral("facet-") + toString(facet).section(QLatin1Char('.'), 1),
                           [this, facet] {
                             EnumSet<WorkListFacet> facets = query_.facets;
                             if (facets.contains(facet)) {
                               facets.remove(facet);
                             } else {
                               facets.insert(facet);
                             }
                             // An empty set is passed on here, unlike with the kinds above.
                             _set(query_.copyWith({.facets = facets}));
                           }));
      ++inLine;
      if (inLine == 3) line->addStretch();
    }
    // Fills up a last line with fewer than three chips. A full line got its stretch in the loop,
    // so with six facets this adds nothing.
    if (line && inLine < 3) line->addStretch();
    column_->addWidget(flow);
  }
  switchRow(QStringLiteral("workListControlsMatchAnyFilter"), QStringLiteral("Match any filter"),
            QStringLiteral("workListControlsOffARowMust"), QStringLiteral("Off: a row must match every filter"),
            QStringLiteral("controls-match-any"), [this](bool on) {
              _set(query_.copyWith({.match = on ? WorkListMatch::any : WorkListMatch::all}));
            });
  // Takes the row that switchRow() has just appended, so nothing may be added to column_ in
  // between. refresh() hides and shows it.
  matchRow_ = column_->itemAt(column_->count() - 1)->widget();

  section(QStringLiteral("Arrange"));
  {
    // The menus carry plain integers: each enum value is cast to int here and back in the
    // callback, and refresh() compares against the same integers.
    std::vector<std::pair<QString, int>> groups;
    for (WorkListGroupBy g : {WorkListGroupBy::sessionMachine, WorkListGroupBy::machine, WorkListGroupBy::repo,
                              WorkListGroupBy::agent, WorkListGroupBy::status, WorkListGroupBy::statusThenSessionMachine,
                              WorkListGroupBy::unreadThenRead, WorkListGroupBy::projectThenHandled, WorkListGroupBy::flat})
      groups.emplace_back(workListLabel(g), int(g));
    choiceRow(QStringLiteral("Group"), QStringLiteral("controls-group"), groups,
              [this](int v) { _set(query_.copyWith({.groupBy = WorkListGroupBy(v)})); });
    std::vector<std::pair<QString, int>> sorts;
    // Runs through the values 0 to kWorkListSortCount - 1, so the sort enum must be numbered from
    // 0 without gaps.
    for (int s = 0; s < kWorkListSortCount; ++s) sorts.emplace_back(workListLabel(WorkListSort(s)), s);
    choiceRow(QStringLiteral("Sort"), QStringLiteral("controls-sort"), sorts,
              [this](int v) { _set(query_.copyWith({.sort = WorkListSort(v)})); });
    choiceRow(QStringLiteral("Density"), QStringLiteral("controls-density"),
              {{workListLabel(WorkListDensity::comfortable), 0}, {workListLabel(WorkListDensity::compact), 1}},
              [this](int v) { _set(query_.copyWith({.density = WorkListDensity(v)})); });
    choiceRow(QStringLiteral("Layout"), QStringLiteral("controls-layout"),
              {{workListLabel(WorkListLayout::rows), 0}, {workListLabel(WorkListLayout::tiles), 1}},
              [this](int v) { _set(query_.copyWith({.layout = WorkListLayout(v)})); });
    switchRow(QStringLiteral("workListControlsShowQuietRowsInline"), QStringLiteral("Show quiet rows inline"),
              QStringLiteral("workListControlsOffTheyFoldAnd"), QStringLiteral("Off: they fold, and stay one tap away"),
              QStringLiteral("controls-show-quiet"), [this](bool on) { _set(query_.copyWith({.showQuiet = on})); });
  }

  section(QStringLiteral("Read history"));
  readWindow_ = new WorkReadWindowControl(query_.readWindow, [this](WorkReadWindowControl::Window window) {
    // No window is expressed by a flag of its own; a chosen one is passed as a value.
    if (!window) {
      _set(query_.copyWith({.clearReadWindow = true}));
    } else {
      _set(query_.copyWith({.readWindow = *window}));
    }
  }, body);
  readWindow_->setObjectName(QStringLiteral("controls-read-window"));
  column_->addWidget(readWindow_);
  column_->addSpacing(16);
  // Takes up spare height, so the rows stay together at the top when the sheet is taller than its
  // content.
  column_->addStretch();
  // Comes last because it fills in the state of all controls built above and uses reset_ without a
  // null check.
  refresh();
}

// Appends an upper-case title to the column; the controls that follow are added after the box and
// not into it. The style is a function of the theme rather than a fixed value, so its colour can
// be worked out from whichever theme is passed in.
QWidget* WorkListControlsSheet::section(const QString& title) {
  auto* box = new QWidget(column_->parentWidget());
  auto* pad = new QVBoxLayout(box);
  pad->setContentsMargins(16, 12, 16, 4);
  pad->addWidget(new WorkLineText(
      title.toUpper(),
      [](const ThemeData& t) {
        TextStyle s = t.text.labelSmall;
        s.letterSpacing = 0.8;
        s.weight = 700;
        s.color = withOpacity(t.colors.onSurface, 0.55);
        return s;
      },
      box));
  column_->addWidget(box);
  return box;
}

// Makes the chip but leaves adding it to a layout to the caller. Its checked state and its style
// come from refresh(), which recognises chips by the "kind-" or "facet-" at the start of the name.
QToolButton* WorkListControlsSheet::chip(const QString& label, const QString& name, std::function<void()> toggle) {
  auto* chip = new QToolButton(column_->parentWidget());
  chip->setObjectName(name);
  chip->setText(label);
  chip->setCheckable(true);
  chip->setCursor(Qt::PointingHandCursor);
  // clicked() comes from the user and not from setChecked(), so refresh() can set the chips
  // without calling the toggles again.
  connect(chip, &QToolButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });
  return chip;
}

// Adds a title with a button that opens a menu of the choices. The button has no text of its own
// until refresh() copies that of the current choice onto it.
void WorkListControlsSheet::choiceRow(const QString& title, const QString& name,
                                      std::vector<std::pair<QString, int>> choices, std::function<void(int)> choose) {
  auto* row = new QWidget(column_->parentWidget());
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 4, 16, 4);
  auto* label = new QLabel(title, row);
  line->addWidget(label, 1);
  auto* button = new QToolButton(row);
  button->setObjectName(name);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setCursor(Qt::PointingHandCursor);
  // The sheet is the parent because setMenu() does not take ownership of the menu.
  auto* menu = new QMenu(this);
  menu->setObjectName(name + QStringLiteral("-menu"));
  for (const auto& [controlsText, value] : choices) {
    QAction* action = menu->addAction(controlsText);
    action->setData(value);
    action->setCheckable(true);
    // Each action holds its own copy of the function and the value, since `choices` is gone when
    // this method returns. Picking the current choice unchecks it at first; the refresh() within
    // _set() checks it again.
    connect(action, &QAction::triggered, this, [choose, v = value] { choose(v); });
  }
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 16px; }").arg(kControlsMenuItemHeight - 16));
  button->setMenu(menu);
  line->addWidget(button);
  column_->addWidget(row);
}

// The switch gets `name` and the row around it `name` with "-row", so refresh() finds the switch
// itself by the plain name.
void WorkListControlsSheet::switchRow(const QString& titleKey, const QString& title, const QString& subtitleKey,
                                      const QString& subtitle, const QString& name, std::function<void(bool)> onToggle) {
  auto* row = new QWidget(column_->parentWidget());
  row->setObjectName(name + QStringLiteral("-row"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 4, 16, 4);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(new DLText(titleKey, {.fallback = title, .style = theme().text.bodyMedium}, row));
  texts->addWidget(new DLText(subtitleKey, {.fallback = subtitle, .style = theme().text.bodySmall}, row));
  line->addLayout(texts, 1);
  auto* toggle = new AppSwitch(row);
  toggle->setObjectName(name);
  toggle->setCheckable(true);
  // `on` is the state after the click. As with the chips, setChecked() in refresh() does not come
  // through here.
  connect(toggle, &QAbstractButton::clicked, this, [onToggle = std::move(onToggle)](bool on) { onToggle(on); });
  line->addWidget(toggle);
  column_->addWidget(row);
}

// Stores first, then updates the controls, then reports, so they already show the new state when
// the caller's function runs. It reports each call, even when the query is equal to the one
// before; an empty function is allowed.
void WorkListControlsSheet::_set(const WorkListQuery& query) {
  query_ = query;
  refresh();
  if (onChanged_) onChanged_(query_);
}

// The chip style sheet holds fixed colours taken from the theme, so it has to be written again for
// a new one.
void WorkListControlsSheet::themeChanged() { refresh(); }

// Writes query_ into the controls and never reads from them. It can run any number of times, as
// none of the setters used on the buttons, switches and menu actions triggers their callbacks.
void WorkListControlsSheet::refresh() {
  const ThemeData& t = theme();
  reset_->setText(controlsText(this, QStringLiteral("workListControlsReset"), QStringLiteral("Reset")));
  reset_->setEnabled(!query_.isPresetDefault(preset_));
  for (WorkRowKind kind : {WorkRowKind::strand, WorkRowKind::pane, WorkRowKind::visit}) {
    if (auto* c = findChild<QToolButton*>(QStringLiteral("kind-") + toString(kind).section(QLatin1Char('.'), 1)))
      c->setChecked(query_.kinds.contains(kind));
  }
  // Counts up to `read`, which therefore has to stay the last facet in the enum; a facet without a
  // chip is passed over.
  for (int f = 0; f <= int(WorkListFacet::read); ++f) {
    const auto facet = WorkListFacet(f);
    if (auto* c = findChild<QToolButton*>(QStringLiteral("facet-") + toString(facet).section(QLatin1Char('.'), 1)))
      c->setChecked(query_.facets.contains(facet));
  }
  // With one filter or none, matching any and matching all come to the same, so the switch is
  // hidden. The stored match setting stays as it is.
  if (matchRow_) matchRow_->setVisible(query_.facets.size() > 1);
  if (auto* s = findChild<AppSwitch*>(QStringLiteral("controls-match-any"))) s->setChecked(query_.match == WorkListMatch::any);
  if (auto* s = findChild<AppSwitch*>(QStringLiteral("controls-show-quiet"))) s->setChecked(query_.showQuiet);
  // Pairs the name given to each choice button with the integer of the current value; a new
  // choiceRow() needs an entry here to show its state.
  const std::pair<const char*, int> choices[] = {{"controls-group", int(query_.groupBy)},
                                                 {"controls-sort", int(query_.sort)},
                                                 {"controls-density", int(query_.density)},
                                                 {"controls-layout", int(query_.layout)}};
  for (const auto& [name, value] : choices) {
    auto* button = findChild<QToolButton*>(QString::fromLatin1(name));
    if (!button || !button->menu()) continue;
    for (QAction* a : button->menu()->actions()) {
      // The actions are in no exclusive group, so each one is set here: the matching one checked,
      // the others unchecked.
      a->setChecked(a->data().toInt() == value);
      if (a->data().toInt() == value) button->setText(a->text() + QStringLiteral("  \u25BE"));
    }
  }
  if (readWindow_) readWindow_->setCurrent(query_.readWindow);
  // Colours are written with their alpha, which keeps the outline at 0.6. The third colour is used
  // twice, so a checked chip has a border in its own fill colour.
  const QString chipStyle = QStringLiteral(
      "QToolButton { border: 1px solid %1; border-radius: 8px; padding: 5px 12px; color: %2; }"
      "QToolButton:checked { background: %3; color: %4; border-color: %3; }")
                                .arg(withOpacity(t.colors.outline, 0.6).name(QColor::HexArgb),
                                     t.textColor.name(QColor::HexArgb),
                                     t.colors.primaryContainer.name(QColor::HexArgb),
                                     t.colors.onPrimaryContainer.name(QColor::HexArgb));
  for (auto* c : findChildren<QToolButton*>()) {
    // The choice buttons are tool buttons too and must not get the chip style, hence the test on
    // the name.
    if (c->objectName().startsWith(QStringLiteral("kind-")) || c->objectName().startsWith(QStringLiteral("facet-")))
      c->setStyleSheet(chipStyle);
  }
}

}  // namespace wendrake
