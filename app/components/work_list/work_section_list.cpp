/*
 * Flattens work groups into one ordered run of entries and keeps widgets just for the entries near
 * the visible part. New groups, new leading widgets, a toggled fold or changed project colours
 * lead to rebuildEntries(), which derives the entries, carries known heights over and drops
 * widgets that no longer fit. It ends in layoutVisible(), which scrolling and resizing call
 * directly: that stacks the entries, makes and measures those in reach and has place() position
 * them. Entries and widgets are matched by string key. Entries point into groups_, so groups_ must
 * not change without a rebuild.
 */
#include "app/components/work_list/work_section_list.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/components/work_list/work_section_components.h"
#include "app/theme/identity_skin.h"

namespace wendrake {

namespace {

enum class ListKind { leading, band, parentHeader, section, row, fold, colonyFlag };

constexpr int kListColonyMarginH = 12;
constexpr int kListColonyMarginV = 8;
constexpr int kListColonyPadding = 8;
constexpr int kListColonyFlagGap = 8;
constexpr int kListColonyRowGap = 4;
constexpr int kListDivider = 1;
// Pixels above and below the viewport within which widgets are made too, so a short scroll meets
// widgets that already exist.
constexpr int kListOverscan = 240;
constexpr int kListMeasureRounds = 4;

// Height assumed for a kind until a widget of that kind has been measured; from then on
// layoutVisible() uses the measured height as the estimate.
int listDefaultEstimate(ListKind kind) {
  switch (kind) {
    case ListKind::row: return 60;
    case ListKind::fold: return 38;
    case ListKind::colonyFlag: return 28;
    case ListKind::band:
    case ListKind::section: return 34;
    case ListKind::parentHeader: return 32;
    case ListKind::leading: return 120;
  }
  return 40;
}

}  // namespace

struct WorkSectionList::Entry {
  ListKind kind = ListKind::row;
  QString key;
  // Index into groups_; -1 for a leading widget, which belongs to no group.
  int group = -1;
  // Points into groups_ and dangles once that vector is replaced, so it must not be kept beyond
  // the next rebuild.
  const WorkListItem* row = nullptr;
  bool quiet = false;       // built as a quiet row
  int colony = -1;          // the colony region it belongs to
  bool colonyGroup = false;  // its group is drawn as a colony
  // Space above `top`, not part of the height; dividers and the upper edge of a colony region are
  // painted in it.
  int gapBefore = 0;
  int gapAfter = 0;
  bool dividerBefore = false;
  QString label;
  std::optional<QString> labelKey;
  std::optional<int> count;
  bool nested = false;
  std::optional<QColor> accent;
  bool expanded = false;
  // Set for the fold of a whole group and not for a quiet fold; it also picks the object name of
  // the fold widget.
  bool emphasised = false;
  int leadingIndex = -1;
  int height = -1;  // measured; -1 until the widget was made
  // Offset from the start of the content, without the scroll position; set by layoutVisible().
  int top = 0;
};

// A widget that exists now, with what it was made from, so a rebuild can tell whether it still
// fits. The row is held by value because the pointer in an Entry does not survive new groups;
// `entry.row` is kept null here for the same reason.
struct WorkSectionList::Live {
  QPointer<QWidget> widget;
  Entry entry;                          // as it was when made
  std::optional<WorkListItem> row;      // the row it shows
};

WorkSectionList::WorkSectionList(RowBuilder rowBuilder, FoldedGroupTest foldedGroup, QWidget* parent)
    : QAbstractScrollArea(parent), rowBuilder_(std::move(rowBuilder)), foldedGroup_(std::move(foldedGroup)) {
  setObjectName(QStringLiteral("work-section-list"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
}

// Defined here because Entry and Live are incomplete in the header, and destroying the containers
// that hold them needs the full types.
WorkSectionList::~WorkSectionList() = default;

// The old entries point into the vector replaced here, so the rebuild follows at once; it reads
// just the keys and heights of the old entries.
void WorkSectionList::setGroups(std::vector<WorkListGroup> groups) {
  groups_ = std::move(groups);
  rebuildEntries();
}

void WorkSectionList::setLeading(std::vector<QWidget*> leading) {
  // Keys of leading widgets are mere positions, so a new widget would get the "lead:0" of the old
  // one. Without this the rebuild would take the old widget, still alive until deleteLater() runs,
  // for the new one.
  for (auto it = live_.begin(); it != live_.end();) {
    it = it->first.startsWith(QStringLiteral("lead:")) ? live_.erase(it) : std::next(it);
  }
  for (const QPointer<QWidget>& w : leading_) {
    if (w) w->deleteLater();
  }
  leading_.clear();
  for (QWidget* w : leading) {
    if (!w) continue;
    // setParent() also hides the widget; place() shows it once it is in reach.
    w->setParent(viewport());
    if (theme_) applyThemeToTree(w, *theme_);
    leading_.emplace_back(w);
  }
  rebuildEntries();
}

void WorkSectionList::toggleFold(const QString& key) {
  // erase() returns 0 when the key was not there, which means the fold was closed and is opened
  // now.
  if (!expanded_.erase(key)) expanded_.insert(key);
  rebuildEntries();
}

// Compares the project key of each row with the first one found and gives up at the first that is
// missing, empty or different. Rows a, a and a quiet row a give the accent of a; one quiet row b
// among them gives none. A group without rows has none either.
std::optional<QColor> WorkSectionList::groupAccent(const WorkListGroup& group) const {
  std::optional<QString> shared;
  bool any = false;
  for (const auto* list : {&group.rows, &group.quietRows}) {
    for (const WorkListItem& row : *list) {
      const std::optional<QString> key = row.projectKey();
      if (!key || key->isEmpty()) return std::nullopt;
      if (shared && *shared != *key) return std::nullopt;
      shared = key;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return ProjectAccentScope::accentOf(this, shared);
}

// Walks the groups in order and emits their entries, then reconciles them with the old entries and
// the live widgets. A group takes one of three forms: folded as a whole, a colony, or plain with
// optional headers and a quiet fold.
void WorkSectionList::rebuildEntries() {
  std::vector<Entry> next;
  for (int i = 0; i < int(leading_.size()); ++i) {
    Entry e;
    e.kind = ListKind::leading;
    e.key = QStringLiteral("lead:%1").arg(i);
    e.leadingIndex = i;
    next.push_back(std::move(e));
  }
  // Rows of the bands, quiet rows not counted.
  std::map<QString, int> bandCounts;
  // Summed before the walk because a band header comes first but counts all groups of its band:
  // two groups with 3 and 2 rows give 5.
  for (const WorkListGroup& g : groups_) {
    if (g.band) bandCounts[*g.band] += int(g.rows.size());
  }
  const auto addRows = [&next](int gi, const WorkListGroup& g, const std::vector<WorkListItem>& rows, bool quiet,
                               const QString& prefix) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      Entry e;
      e.kind = ListKind::row;
      e.group = gi;
      e.row = &rows[r];
      e.quiet = quiet;
      // The unit separator keeps group key and row id apart, so "a" with "bc" and "ab" with "c"
      // stay two keys. The prefix separates a row from a quiet row with the same id.
      e.key = prefix + g.key + QChar(0x1F) + rows[r].id;
      e.dividerBefore = r > 0;
      e.gapBefore = r > 0 ? kListDivider : 0;
      next.push_back(std::move(e));
    }
  };
  std::optional<QString> previousBand;
  std::optional<QString> previousParent;
  int colonies = 0;
  for (int gi = 0; gi < int(groups_.size()); ++gi) {
    const WorkListGroup& g = groups_[gi];
    // A folded group leaves previousBand and previousParent alone, so a band or parent that goes
    // on after it does not get a second header.
    if (foldedGroup_ && foldedGroup_(g)) {
      const int total = int(g.rows.size() + g.quietRows.size());
      if (total == 0) continue;
      Entry fold;
      fold.kind = ListKind::fold;
      fold.group = gi;
      fold.key = QStringLiteral("fold:") + g.key;
      fold.label = g.label.isEmpty() ? QStringLiteral("More") : g.label;
      fold.labelKey = g.label.isEmpty() ? std::optional<QString>(QStringLiteral("workGroupMore")) : g.labelKey;
      fold.count = total;
      // The group key is what toggleFold() stores, for this fold and for the quiet fold further
      // down alike, so a group's open state holds whichever form it takes.
      fold.expanded = expanded_.count(g.key) > 0;
      fold.emphasised = true;
      next.push_back(std::move(fold));
      if (expanded_.count(g.key)) {
        const std::size_t first = next.size();
        addRows(gi, g, g.rows, false, QStringLiteral("row:"));
        addRows(gi, g, g.quietRows, false, QStringLiteral("rowq:"));
        // One run of rows: a divider between the last row and the first quiet row too.
        if (!g.rows.empty() && !g.quietRows.empty()) {
          // `first` is where the rows of this fold start, so with first = 5 and 3 rows the first
          // quiet row is at 8. addRows() gave it no divider because it starts a run of its own.
          Entry& seam = next[first + g.rows.size()];
          seam.dividerBefore = true;
          seam.gapBefore = kListDivider;
        }
      }
      continue;
    }
    const std::optional<QColor> accent = groupAccent(g);
    // A colony needs at least one normal row: the flag reads the first row for its label, and the
    // last row gets the closing gap.
    if (accent && !g.rows.empty()) {
      const int colony = colonies++;
      Entry flag;
      flag.kind = ListKind::colonyFlag;
      flag.group = gi;
      flag.key = QStringLiteral("colony:") + g.key;
      // A group shown without a header still names its project on the flag.
      flag.label = g.label.isEmpty() ? g.rows.front().projectKey().value_or(QString()) : g.label;
      flag.count = int(g.rows.size());
      flag.accent = accent;
      flag.colony = colony;
      flag.colonyGroup = true;
      // 8 outside the region plus 8 inside it. paintEvent() goes back up by the padding alone, so
      // the margin stays unpainted.
      flag.gapBefore = kListColonyMarginV + kListColonyPadding;
      next.push_back(std::move(flag));
      for (std::size_t r = 0; r < g.rows.size(); ++r) {
        Entry e;
        e.kind = ListKind::row;
        e.group = gi;
        e.row = &g.rows[r];
        e.key = QStringLiteral("row:") + g.key + QChar(0x1F) + g.rows[r].id;
        e.colony = colony;
        e.colonyGroup = true;
        // Rows in a colony are set apart by space, 8 below the flag and 4 between rows, and carry
        // no divider.
        e.gapBefore = r == 0 ? kListColonyFlagGap : kListColonyRowGap;
        next.push_back(std::move(e));
      }
      // The last entry is a row of this colony, as rows is not empty here. This gap mirrors the
      // one above the flag.
      next.back().gapAfter = kListColonyPadding + kListColonyMarginV;
      previousBand = g.band;
      // The colony has interrupted the parent's run, so a following group with a parent header
      // shows it again.
      previousParent.reset();
      continue;
    }
    if (g.band && g.band != previousBand) {
      Entry band;
      band.kind = ListKind::band;
      band.group = gi;
      // The group key is part of the key because a band can start more than once: bands A, B, A
      // give two headers for A that need separate widgets.
      band.key = QStringLiteral("band:") + *g.band + QChar(0x1F) + g.key;
      band.label = *g.band;
      band.labelKey = g.bandKey;
      band.count = bandCounts[*g.band];
      next.push_back(std::move(band));
      previousBand = g.band;
      // A new band shows the parent header again even when the parent is the same as before.
      previousParent.reset();
    }
    if (!g.parentHeader) {
      previousParent.reset();
    } else if (g.parentHeader != previousParent) {
      Entry parent;
      parent.kind = ListKind::parentHeader;
      parent.group = gi;
      parent.key = QStringLiteral("parent:") + *g.parentHeader + QChar(0x1F) + g.key;
      parent.label = *g.parentHeader;
      // Without a known identity the header is still shown, just without an accent.
      if (std::optional<ProjectIdentity> id = ProjectAccentScope::identityOf(this, g.parentHeader)) {
        parent.accent = id->accent;
      }
      next.push_back(std::move(parent));
      previousParent = g.parentHeader;
    }
    if (!g.label.isEmpty()) {
      Entry section;
      section.kind = ListKind::section;
      section.group = gi;
      section.key = QStringLiteral("section:") + g.key;
      section.label = g.label;
      section.labelKey = g.labelKey;
      section.count = int(g.rows.size());
      section.nested = g.parentHeader.has_value();
      // Set just for a group that has quiet rows alone; one with an accent and normal rows has
      // become a colony above.
      section.accent = accent;
      next.push_back(std::move(section));
    }
    addRows(gi, g, g.rows, false, QStringLiteral("row:"));
    if (!g.quietRows.empty()) {
      // Both tests run on a non-empty list, where all_of() would otherwise be true for nothing. A
      // mix, such as two older rows and one unopenable, is labelled "Quiet".
      const bool allOlder = std::all_of(g.quietRows.begin(), g.quietRows.end(), [](const WorkListItem& r) {
        return r.quietReason == WorkQuietReason::olderThanWindow;
      });
      const bool allUnopenable = std::all_of(g.quietRows.begin(), g.quietRows.end(), [](const WorkListItem& r) {
        return r.quietReason == WorkQuietReason::unopenable;
      });
      Entry fold;
      fold.kind = ListKind::fold;
      fold.group = gi;
      fold.key = QStringLiteral("quiet:") + g.key;
      fold.label = allOlder ? QStringLiteral("Older") : allUnopenable ? QStringLiteral("Closed") : QStringLiteral("Quiet");
      fold.labelKey = allOlder        ? QStringLiteral("workGroupOlder")
                      : allUnopenable ? QStringLiteral("workGroupClosed")
                                      : QStringLiteral("workGroupQuiet");
      fold.count = int(g.quietRows.size());
      fold.expanded = expanded_.count(g.key) > 0;
      next.push_back(std::move(fold));
      if (expanded_.count(g.key)) addRows(gi, g, g.quietRows, true, QStringLiteral("rowq:"));
    }
  }
  // Heights measured before carry over to entries of the same key.
  std::map<QString, int> known;
  // Keeps the scroll position steady across a rebuild: entries out of reach have no widget to
  // measure and would fall back to an estimate.
  for (const Entry& e : entries_) {
    if (e.height >= 0) known.emplace(e.key, e.height);
  }
  for (Entry& e : next) {
    auto it = known.find(e.key);
    if (it != known.end()) e.height = it->second;
  }
  entries_ = std::move(next);
  // Widgets whose entry went, or that now show something else, are dropped.
  std::map<QString, const Entry*> byKey;
  // Holds pointers into entries_, so entries_ must not grow or shrink until the loop below is
  // done.
  for (const Entry& e : entries_) byKey.emplace(e.key, &e);
  for (auto it = live_.begin(); it != live_.end();) {
    auto found = byKey.find(it->first);
    // A row widget is kept just while its row compares equal to the copy it was made from; any
    // difference makes a new widget.
    const bool keep = found != byKey.end() && it->second.widget && sameWidget(*found->second, it->second.entry) &&
                      (!found->second->row || (it->second.row && *it->second.row == *found->second->row));
    if (keep) {
      if (found->second->kind == ListKind::fold) {
        // The open state is not part of sameWidget(), so a toggled fold keeps its widget and is
        // updated in place. That also keeps the widget alive whose own callback started this
        // rebuild.
        if (auto* fold = qobject_cast<WorkFoldedSummary*>(it->second.widget.data())) {
          fold->setExpanded(found->second->expanded);
        }
      }
      it->second.entry = *found->second;
      // The pointer would dangle after the next setGroups(); the copy in Live::row serves the
      // comparison.
      it->second.entry.row = nullptr;
      ++it;
      continue;
    }
    if (it->second.widget && found != byKey.end()) {
      // Re-measured when it is made again.
      for (Entry& e : entries_)
        if (e.key == it->first) e.height = -1;
    }
    // Leading widgets belong to leading_ and outlive their place in live_. The others are hidden
    // at once, since deleteLater() removes them only when control is back in the event loop.
    if (it->second.widget && !it->first.startsWith(QStringLiteral("lead:"))) {
      it->second.widget->hide();
      it->second.widget->deleteLater();
    }
    it = live_.erase(it);
  }
  layoutVisible();
}

// Compares what goes into making a widget. Group index, colony number, gaps and position are left
// out, so a widget survives when groups before it come or go; row contents are compared by the
// caller.
bool WorkSectionList::sameWidget(const Entry& a, const Entry& b) const {
  return a.kind == b.kind && a.quiet == b.quiet && a.colonyGroup == b.colonyGroup && a.label == b.label &&
         a.labelKey == b.labelKey && a.count == b.count && a.nested == b.nested && a.accent == b.accent &&
         a.emphasised == b.emphasised && a.leadingIndex == b.leadingIndex;
}

int WorkSectionList::widthFor(const Entry& entry) const {
  const int w = viewport()->width();
  // Margin and padding are taken off on both sides: a viewport 400 wide leaves 400 - 2 * (12 + 8)
  // = 360. The floor of 0 covers a viewport narrower than that.
  return entry.colony >= 0 ? std::max(0, w - 2 * (kListColonyMarginH + kListColonyPadding)) : w;
}

int WorkSectionList::measure(QWidget* widget, int width) const {
  // Prefers the height for the given width, as wrapped text needs more height when narrow, and
  // falls back to the size hint when the widget does not offer one.
  int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
  if (h < 0) h = widget->sizeHint().height();
  return std::max(h, widget->minimumHeight());
}

// Returns a widget under the viewport for any entry and never null. A leading entry hands out the
// existing widget; other kinds build a new one, so the caller must not ask twice for the same key.
QWidget* WorkSectionList::makeWidget(const Entry& e) {
  QWidget* parent = viewport();
  QWidget* w = nullptr;
  switch (e.kind) {
    case ListKind::leading: w = leading_[std::size_t(e.leadingIndex)]; break;
    case ListKind::band:
      w = new WorkSectionHeader(e.label, e.labelKey, e.count, false, std::nullopt, parent);
      w->setObjectName(QStringLiteral("work-band-header"));
      break;
    case ListKind::section:
      w = new WorkSectionHeader(e.label, e.labelKey, e.count, e.nested, e.accent, parent);
      w->setObjectName(QStringLiteral("work-section-header"));
      break;
    case ListKind::parentHeader:
      w = new WorkSectionParentHeader(e.label, e.accent, parent);
      w->setObjectName(QStringLiteral("work-parent-header"));
      break;
    case ListKind::fold: {
      // Copied into the callback, because both the entry and groups_ may be replaced before the
      // fold is clicked.
      const QString groupKey = groups_[std::size_t(e.group)].key;
      QPointer<WorkSectionList> self(this);
      w = new WorkFoldedSummary(
          e.label, e.labelKey, e.count.value_or(0), e.expanded,
          [self, groupKey] {
            if (self) self->toggleFold(groupKey);
          },
          std::nullopt, e.emphasised, parent);
      w->setObjectName(e.emphasised ? QStringLiteral("work-group-fold") : QStringLiteral("work-quiet-fold"));
      break;
    }
    case ListKind::colonyFlag:
      w = new WorkColonyFlag(e.label, e.count.value_or(0), e.accent.value_or(QColor()), nullptr, nullptr, parent);
      w->setObjectName(QStringLiteral("work-colony-flag"));
      break;
    case ListKind::row:
      if (rowBuilder_ && e.row) w = rowBuilder_(*e.row, e.quiet, groups_[std::size_t(e.group)], parent);
      break;
  }
  // An empty widget stands in when there is no row builder or it returns null, as layoutVisible()
  // measures the result without a check.
  if (!w) w = new QWidget(parent);
  if (w->parentWidget() != parent) w->setParent(parent);
  // Leading widgets got their theme in setLeading() or applyTheme().
  if (theme_ && e.kind != ListKind::leading) applyThemeToTree(w, *theme_);
  return w;
}

void WorkSectionList::layoutVisible() {
  // Setting the scroll range can move the scroll value, which calls back into scrollContentsBy()
  // and so to here while entries_ and live_ are being walked. The nested call returns and the
  // running one goes on.
  if (laying_) return;
  laying_ = true;
  const int viewHeight = viewport()->height();
  // Measured height first, then the last one measured for that kind, then the default. Once a row
  // measured 72, rows not yet seen count as 72 instead of 60.
  const auto heightOf = [this](const Entry& e) {
    if (e.height >= 0) return e.height;
    auto it = estimates_.find(int(e.kind));
    return it != estimates_.end() ? it->second : listDefaultEstimate(e.kind);
  };
  // A measured height that differs from its estimate moves all entries below it and can bring
  // others into reach, so the pass repeats. It stops as soon as no height changed, and after four
  // rounds at the latest.
  for (int round = 0; round < kListMeasureRounds; ++round) {
    int y = 0;
    for (Entry& e : entries_) {
      y += e.gapBefore;
      e.top = y;
      y += heightOf(e) + e.gapAfter;
    }
    // Must come before the value is read: setRange() clamps it when the content got shorter.
    verticalScrollBar()->setRange(0, std::max(0, y - viewHeight));
    verticalScrollBar()->setPageStep(std::max(1, viewHeight));
    const int from = verticalScrollBar()->value() - kListOverscan;
    const int to = verticalScrollBar()->value() + viewHeight + kListOverscan;
    bool changed = false;
    std::set<QString> wanted;
    for (Entry& e : entries_) {
      const int h = heightOf(e);
      // With scroll 1000 and a view of 600 the reach is 760 to 1840, so an entry ending at 759 is
      // left out and one ending at 760 is kept.
      if (e.top + h < from || e.top > to) continue;
      // A leading widget may have been deleted elsewhere, which leaves its pointer null.
      if (e.kind == ListKind::leading && !leading_[std::size_t(e.leadingIndex)]) continue;
      wanted.insert(e.key);
      auto it = live_.find(e.key);
      if (it == live_.end() || !it->second.widget) {
        Live made;
        made.widget = makeWidget(e);
        made.entry = e;
        made.entry.row = nullptr;
        if (e.row) made.row = *e.row;
        // Overwrites a slot that is still there but whose widget was destroyed elsewhere.
        it = live_.insert_or_assign(e.key, std::move(made)).first;
      }
      // The width last measured for is stored on the widget itself. A new widget has no such
      // property, which reads as 0, so it is measured even when a height was carried over; a
      // resize re-measures the entries in reach.
      if (e.height < 0 || it->second.widget->property("workListWidth").toInt() != widthFor(e)) {
        const int measured = measure(it->second.widget, widthFor(e));
        it->second.widget->setProperty("workListWidth", widthFor(e));
        if (measured != e.height) {
          changed = changed || e.height != measured;
          e.height = measured;
          estimates_[int(e.kind)] = measured;
        }
      }
    }
    // What scrolled out of reach goes; leading widgets stay, hidden.
    for (auto it = live_.begin(); it != live_.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      // The entry keeps its measured height, so nothing below moves when its widget goes.
      if (it->second.widget) {
        it->second.widget->hide();
        if (!it->first.startsWith(QStringLiteral("lead:"))) it->second.widget->deleteLater();
      }
      it = live_.erase(it);
    }
    if (!changed) break;
  }
  place();
  laying_ = false;
  viewport()->update();
}

// Turns content offsets into viewport coordinates by subtracting the scroll value. Entries without
// a live widget are passed over.
void WorkSectionList::place() {
  const int scroll = verticalScrollBar()->value();
  for (const Entry& e : entries_) {
    auto it = live_.find(e.key);
    if (it == live_.end() || !it->second.widget) continue;
    const int x = e.colony >= 0 ? kListColonyMarginH + kListColonyPadding : 0;
    it->second.widget->setGeometry(x, e.top - scroll, widthFor(e), std::max(0, e.height));
    it->second.widget->show();
  }
}

// The viewport is not shifted by the delta; each live widget is placed anew from the scroll value
// and the viewport repainted.
void WorkSectionList::scrollContentsBy(int, int) { layoutVisible(); }

void WorkSectionList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  layoutVisible();
}

bool WorkSectionList::event(QEvent* event) {
  switch (event->type()) {
    // The list may be built before it sits under a project scope, so the search is repeated on
    // each of these events until bindScope() finds one.
    case QEvent::ParentChange:
    case QEvent::Show:
      bindScope();
      break;
    default:
      break;
  }
  return QAbstractScrollArea::event(event);
}

void WorkSectionList::bindScope() {
  if (scopeBound_) return;
  ProjectAccentScope* scope = ProjectAccentScope::nearest(this);
  if (!scope) return;
  scopeBound_ = true;
  QPointer<WorkSectionList> self(this);
  scopeChanges_ = scope->listen([self] {
    if (!self) return;
    // Project colours changed: every accent is asked again and every widget made anew.
    for (auto& [key, live] : self->live_) {
      if (live.widget && !key.startsWith(QStringLiteral("lead:"))) {
        live.widget->hide();
        live.widget->deleteLater();
      }
    }
    // live_ is emptied without touching the leading widgets, which the next layout picks up again
    // from leading_. The new widgets are measured afresh because they carry no stored width.
    self->live_.clear();
    self->rebuildEntries();
  });
  // Accents read before the scope was reachable were none.
  for (auto& [key, live] : live_) {
    if (live.widget && !key.startsWith(QStringLiteral("lead:"))) {
      live.widget->hide();
      live.widget->deleteLater();
    }
  }
  live_.clear();
  rebuildEntries();
}

void WorkSectionList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const int scroll = verticalScrollBar()->value();
  const int w = viewport()->width();
  const QColor divider = theme_ ? theme_->divider.color : palette().color(QPalette::Mid);
  // Colony regions behind their flag and rows.
  std::map<int, std::pair<int, int>> regions;  // colony -> (top, bottom)
  std::map<int, QColor> regionColours;
  for (const Entry& e : entries_) {
    if (e.colony < 0) continue;
    // Entries come in order from top to bottom, so the first of a colony sets the top and each
    // later one moves the bottom down.
    auto [it, fresh] = regions.try_emplace(e.colony, e.top, e.top + std::max(0, e.height));
    if (!fresh) it->second.second = e.top + std::max(0, e.height);
    if (e.kind == ListKind::colonyFlag && e.accent) regionColours[e.colony] = *e.accent;
  }
  for (const auto& [colony, span] : regions) {
    const QRectF box(kListColonyMarginH, span.first - kListColonyPadding - scroll, w - 2 * kListColonyMarginH,
                     span.second - span.first + 2 * kListColonyPadding);
    if (box.bottom() < 0 || box.top() > viewport()->height()) continue;
    auto colour = regionColours.find(colony);
    if (colour != regionColours.end()) paintBoxDecoration(p, box, identityRegionSkin(colour->second));
  }
  for (const Entry& e : entries_) {
    if (!e.dividerBefore) continue;
    // The divider fills the one pixel left by gapBefore: a row of 60 at top 0 puts the next at 61
    // and the line at 60.
    const int y = e.top - kListDivider - scroll;
    if (y < -1 || y > viewport()->height()) continue;
    p.fillRect(QRect(0, y, w, kListDivider), divider);
  }
}

void WorkSectionList::applyTheme(const ThemeData& theme) {
  // Kept for widgets made later, which makeWidget() themes from it.
  theme_ = theme;
  for (auto& [key, live] : live_) {
    if (live.widget) applyThemeToTree(live.widget, theme);
  }
  // Covers leading widgets that are scrolled out of reach and so missing from live_.
  for (const QPointer<QWidget>& w : leading_) {
    if (w) applyThemeToTree(w, theme);
  }
  viewport()->update();
}

QStringList WorkSectionList::outline() const {
  QStringList out;
  for (const Entry& e : entries_) {
    switch (e.kind) {
      case ListKind::leading: out << QStringLiteral("lead"); break;
      case ListKind::band:
      case ListKind::section: {
        QString text = e.label.toUpper();
        if (e.count && *e.count != 0) text += QStringLiteral(" \u00B7 ") + QString::number(*e.count);
        out << (e.kind == ListKind::band ? QStringLiteral("band:") : QStringLiteral("section:")) + text;
        break;
      }
      case ListKind::parentHeader: out << QStringLiteral("parent:") + e.label.toUpper(); break;
      case ListKind::fold:
        out << QStringLiteral("fold:") + e.label + QStringLiteral(" \u00B7 ") + QString::number(e.count.value_or(0));
        break;
      case ListKind::colonyFlag: {
        QString text = e.label.toUpper();
        if (e.count && *e.count > 0) text += QStringLiteral(" \u00B7 ") + QString::number(*e.count);
        out << QStringLiteral("colony:") + text;
        break;
      }
      case ListKind::row:
        out << (e.colony >= 0 ? QStringLiteral("colony-row:") : e.quiet ? QStringLiteral("row~:") : QStringLiteral("row:")) +
                   (e.row ? e.row->id : QString());
        break;
    }
  }
  return out;
}

int WorkSectionList::liveWidgetCount() const {
  int n = 0;
  for (const auto& [key, live] : live_)
    if (live.widget) ++n;
  return n;
}

// An id can occur in several groups, so the search goes on past entries that have no widget at the
// moment.
QWidget* WorkSectionList::rowWidget(const QString& rowId) const {
  for (const Entry& e : entries_) {
    if (e.kind != ListKind::row || !e.row || e.row->id != rowId) continue;
    auto it = live_.find(e.key);
    if (it != live_.end() && it->second.widget) return it->second.widget;
  }
  return nullptr;
}

int WorkSectionList::contentHeight() const {
  if (entries_.empty()) return 0;
  const Entry& last = entries_.back();
  // `top` comes from the last layout and contains estimates for entries not yet measured; an
  // unmeasured last entry adds nothing.
  return last.top + std::max(0, last.height) + last.gapAfter;
}

}  // namespace wendrake
