/*
 * Shows the waiting rows in a modal sheet and opens the pane of the row that is tapped. Rendering
 * takes the shared work list, groups it by the view's own query, and derives the title, the empty
 * state and the list from the result. A changed query renders again, while a tap looks up the
 * row's target, closes the sheet and hands the target to the pane router. The query lives in the
 * view, so each new sheet begins from the starting query.
 */
#include "app/screens/work_feed/needs_you_sheet.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_list/work_section_components.h"
#include "app/components/work_list/work_section_list.h"
#include "app/components/work_list_controls_sheet.h"
#include "app/providers/theme_provider.h"
#include "app/providers/work_list_source_provider.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {
constexpr int kNeedsYouEmptyStateTop = 24;
constexpr int kNeedsYouToolIcon = 22;
}  // namespace

Future<QVariant> showNeedsYouSheet(QWidget* context) {
  OverlayHost* host = OverlayHost::of(context);
  // Without an overlay layer the caller gets a future already completed with an invalid QVariant,
  // so awaiting it does not hang.
  if (!host) {
    Completer<QVariant> none;
    none.complete(QVariant());
    return none.future();
  }
  auto* view = new NeedsYouView;
  view->setOpener(context);
  SheetOptions options;
  options.initialHeight = kNeedsYouSheetHeight;
  options.maxHeight = kNeedsYouSheetHeight;
  return host->showModalBottomSheet(view, options);
}

int needsYouCount(const std::vector<WorkListItem>& items) {
  return int(std::count_if(items.begin(), items.end(), isNeedsYouRow));
}

WorkListQuery NeedsYouView::startingQuery() {
  WorkListQuery q;
  q.kinds = {WorkRowKind::strand, WorkRowKind::pane};
  q.groupBy = WorkListGroupBy::projectThenHandled;
  q.sort = WorkListSort::attentionPresence;
  q.facets = {WorkListFacet::needsYou, WorkListFacet::read};
  // A row needs just one of the two facets. Requiring both would drop the waiting rows that are
  // not also read, and the handled ones that no longer wait.
  q.match = WorkListMatch::any;
  q.showQuiet = false;
  q.readWindow = std::chrono::milliseconds(86'400'000);
  q.density = WorkListDensity::comfortable;
  q.layout = WorkListLayout::rows;
  return q;
}

// The key counts only under these two groupings; under any other, a group that happens to be keyed
// "read" is treated as an ordinary one.
bool NeedsYouView::_isHandledGroup(const WorkListQuery& query, const WorkListGroup& group) {
  if (query.groupBy != WorkListGroupBy::projectThenHandled && query.groupBy != WorkListGroupBy::unreadThenRead)
    return false;
  return group.key == QStringLiteral("read");
}

// Walks visible and quiet rows alike and stops at the first missing, blank or differing key. Rows
// A, A with a quiet A give true; a quiet B in their place gives false, and so does a group without
// rows, since no key was ever found. Only the blank test trims: "A" and "A " count as two
// projects.
bool NeedsYouView::_colonyGroup(const WorkListQuery& query, const WorkListGroup& group) {
  if (_isHandledGroup(query, group)) return false;
  std::optional<QString> shared;
  for (const auto* list : {&group.rows, &group.quietRows}) {
    for (const WorkListItem& row : *list) {
      const std::optional<QString> key = row.projectKey();
      if (!key || key->trimmed().isEmpty()) return false;
      if (shared && *shared != *key) return false;
      shared = key;
    }
  }
  return shared.has_value();
}

NeedsYouView::NeedsYouView(QWidget* parent) : ScopedView(parent), query_(startingQuery()) {
  keepOwnLook();
  setObjectName(QStringLiteral("needs-you-view"));
  auto* column = edgeColumn(this, 0);
  column->addWidget(makeSheetDragHandle(this));
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 0, 8, 4);
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("needs-you-title"));
  row->addWidget(title_, 1);
  auto* controls = new QToolButton(header);
  controls->setObjectName(QStringLiteral("needs-you-controls"));
  controls->setAutoRaise(true);
  controls->setCursor(Qt::PointingHandCursor);
  controls->setIconSize(QSize(kNeedsYouToolIcon, kNeedsYouToolIcon));
  connect(controls, &QToolButton::clicked, this, [this] { openControls(); });
  row->addWidget(controls);
  column->addWidget(header);
  // The callbacks given to the list and its rows check this pointer, so one that runs after the
  // view is gone does nothing.
  QPointer<NeedsYouView> self(this);
  list_ = new WorkSectionList(
      [self](const WorkListItem& item, bool quiet, const WorkListGroup& group, QWidget* parent) -> QWidget* {
        if (!self) return nullptr;
        // The query is read when a row is built, not when the list is made, so the skin follows
        // the grouping in force at that moment.
        const bool skinned = !quiet && _colonyGroup(self->query_, group);
        auto* rowWidget = new AttentionRow(
            item, item.attention != WorkAttention::needsYou,
            [self, item] {
              if (self) self->_open(item);
            },
            skinned, parent);
        rowWidget->setObjectName(QStringLiteral("needs-you-row:") + item.id);
        return rowWidget;
      },
      [self](const WorkListGroup& group) { return self && _isHandledGroup(self->query_, group); }, this);
  column->addWidget(list_, 1);
  themeChanged();
  // Binding comes after the title and the list exist, because render uses both without a null
  // check.
  bindScope();
}

NeedsYouView::~NeedsYouView() = default;

void NeedsYouView::setQuery(WorkListQuery query) {
  if (query == query_) return;
  query_ = std::move(query);
  rerender();
}

QString NeedsYouView::titleText() const { return title_->text(); }

void NeedsYouView::themeChanged() {
  const ThemeData& t = theme();
  TextStyle style = t.text.titleMedium;
  style.weight = 700;
  title_->setFont(style.font(font()));
  QPalette pal = title_->palette();
  pal.setColor(QPalette::WindowText, t.textColor);
  title_->setPalette(pal);
  // The button is not kept as a member but found by its object name, here and in render; a new
  // name has to be changed in the constructor and in both lookups. The icon is a pixmap drawn in
  // the theme's colour, so it is made anew on a theme change.
  if (auto* controls = findChild<QToolButton*>(QStringLiteral("needs-you-controls"))) {
    controls->setIcon(QIcon(glyphPixmap(Glyph::tune, t.iconColor, kNeedsYouToolIcon, devicePixelRatioF())));
  }
  if (list_) applyThemeToTree(list_, t);
}

void NeedsYouView::render(Consumer& c) {
  applyTheme(c.watch(appThemeProvider));
  const WorkListSourceData& source = c.watch(workListSourceProvider);
  std::vector<WorkListGroup> groups = buildWorkList(source.items, query_);
  // Counted over all source items, not over the groups, so view controls that hide rows leave the
  // title alone: with two waiting panes and one filtered out, it still says two.
  count_ = needsYouCount(source.items);
  // A row folded among a group's quiet rows is listed too: the sheet does not say
  // that nothing needs the user while its title counts a pane folded there.
  actionable_ = std::any_of(groups.begin(), groups.end(), [this](const WorkListGroup& g) {
    // Handled groups do not count, so a sheet holding nothing but handled rows shows the empty
    // state above them.
    return !_isHandledGroup(query_, g) && (!g.rows.empty() || !g.quietRows.empty());
  });
  const QString countText = QString::number(count_);
  if (count_ == 1) {
    title_->setText(dlFill(c, QStringLiteral("needsYouCountOne"), {{QStringLiteral("count"), countText}},
                           QStringLiteral("{count} needs you")));
  } else if (count_ > 1) {
    title_->setText(dlFill(c, QStringLiteral("needsYouCountOther"), {{QStringLiteral("count"), countText}},
                           QStringLiteral("{count} need you")));
  } else {
    title_->setText(dlString(c, QStringLiteral("needsYouNothing"), QStringLiteral("Nothing needs you")));
  }
  if (auto* controls = findChild<QToolButton*>(QStringLiteral("needs-you-controls"))) {
    const QString tip = dlString(c, QStringLiteral("needsYouViewControls"), QStringLiteral("View controls"));
    controls->setToolTip(tip);
    controls->setAccessibleName(tip);
  }
  // The flag records whether the empty state is in place, so the box is built or removed only when
  // the state flips; renders in between leave it as it is.
  if (!actionable_ && !emptyShown_) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("needs-you-empty"));
    auto* pad = new QVBoxLayout(box);
    pad->setContentsMargins(0, kNeedsYouEmptyStateTop, 0, 0);
    pad->addWidget(new WorkListEmptyState(
        dlString(c, QStringLiteral("needsYouNothing"), QStringLiteral("Nothing needs you")), box));
    list_->setLeading({box});
    emptyShown_ = true;
  } else if (actionable_ && emptyShown_) {
    list_->setLeading({});
    emptyShown_ = false;
  }
  // The groups are moved away here, so anything derived from them has to be computed above.
  list_->setGroups(std::move(groups));
}

// The controls start from the current query and report each change through setQuery, which renders
// again only if the query really differs. The pointer check covers a change that arrives after
// this view is gone.
void NeedsYouView::openControls() {
  QPointer<NeedsYouView> self(this);
  (void)showWorkListControlsSheet(
      this,
      [self](const WorkListQuery& q) {
        if (self) self->setQuery(q);
      },
      WorkListPreset::needsYou, query_);
}

void NeedsYouView::_open(const WorkListItem& row) {
  ProviderContainer* container = consumer() ? &consumer()->container() : ProviderScope::of(this);
  if (!container) return;
  const WorkListSourceData& source = container->read(workListSourceProvider);
  auto it = source.targets.constFind(row.id);
  // A row without a target leaves the sheet open.
  if (it == source.targets.cend()) return;
  // A copy, since the target is still needed after the sheet has been closed.
  const WorkListTarget target = it.value();
  // The router opens the pane on a navigator: the opener's, else the window's own
  // (the sheet lies over the window, outside every navigator).
  QWidget* context = opener_ && Navigator::of(opener_) ? opener_.data() : window()->findChild<Navigator*>();
  PaneOpenRouter* router = container->read(paneOpenRouterProvider);
  // Closing may destroy this view, so the context and the router are fetched beforehand and the
  // code below uses only locals. The sheet closes even when there is no router to open the pane.
  OverlayHost::close(this);
  if (!router) return;
  PaneOpenOptions options;
  options.sessionName = target.sessionName;
  options.windowIndex = target.windowIndex;
  options.paneId = target.paneId;
  spawn(router->open(context, target.connectionId, std::move(options)), "needs_you.open");
}

}  // namespace wendrake
