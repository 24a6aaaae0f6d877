/*
 * Builds the scrolling work list out of the work graph and scrolls the current item into view.
 * WorkGraphView::setGraph() stores the inputs, redraw() composes a fresh content widget with
 * sections, folds, the offline note and the unsorted tray, and swaps it in for the old one. Each
 * card looks up its pane in MeshPaneIndex, which redraw() refreshes first, and hands it to the
 * title and the mini map. After a frame tryReveal() measures the hero card and starts the scroll
 * ticker, so a reveal always follows a redraw. walkMeshPanes() and resolveMeshPane() answer single
 * lookups without the index.
 */
#include "app/components/work_graph/work_graph_view.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/chip_flow.h"
#include "app/components/clamped_text.h"
#include "app/components/glyph.h"
#include "app/components/menu_button.h"
#include "app/components/paint_helpers.h"
#include "app/components/pane_layout_mini_map.h"
#include "app/components/pane_signals.h"
#include "app/components/pane_title_text.h"
#include "app/components/tappable.h"
#include "app/components/themed.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_status_glyph.h"
#include "app/models/mesh_pane_sight.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

// Idle and neutral rows yield an empty text, and callers then leave the whole line out. The switch
// has no default, so a compiler that checks enum switches can point at a status added later.
QString nodeStateLine(const WorkListItem& item) {
  switch (workRowStatusOf(item)) {
    case WorkRowStatus::needsYou: return QStringLiteral("needs you");
    case WorkRowStatus::running: return QStringLiteral("active");
    case WorkRowStatus::closed: return QStringLiteral("done");
    case WorkRowStatus::unreachable: return QStringLiteral("stale");
    case WorkRowStatus::captured: return QStringLiteral("captured");
    case WorkRowStatus::closing: return QString::fromUtf8("closing…");
    case WorkRowStatus::idle:
    case WorkRowStatus::neutral: break;
  }
  return {};
}

namespace {

// A text in a fixed colour, at most `maxLines` lines at its width, cut with an ellipsis.
ClampedText* wgLabel(const QString& text, const TextStyle& style, const QColor& colour, QWidget* parent, int maxLines = 1) {
  auto* label = new ClampedText(text, style, ColorRole::text, maxLines, parent);
  label->setFixedColor(colour);
  label->setToolTip(text);
  return label;
}

// A box that flows its children into wrapping rows.
QWidget* wgFlowBox(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* flow = new ChipFlow(box);
  flow->setContentsMargins(0, 0, 0, 0);
  return box;
}

// Expects a box from wgFlowBox(), since it adds to the box's layout without a null check.
void wgAddToFlow(QWidget* box, QWidget* child) {
  child->setParent(box);
  box->layout()->addWidget(child);
}

// Works on a copy, so the theme's own style keeps its weight.
TextStyle wgWeighted(TextStyle style, int weight) {
  style.weight = weight;
  return style;
}

}  // namespace

// ---- MeshPaneIndex ----

struct MeshPaneIndex::Entry {
  // The pointers borrow from data that mesh_ and kept_ keep alive and hold only until the next
  // rebuild(). The connection id is a copy.
  QString connectionId;
  const TmuxSession* session = nullptr;
  const TmuxWindow* window = nullptr;
  const TmuxPane* pane = nullptr;
  const SessionMeta* meta = nullptr;
  const PaneStateProjection* projection = nullptr;
  // Mutable so that the const find() can fill it on the first lookup.
  mutable std::shared_ptr<const MeshPane> made;
};

// The special members are defined here because Entry is complete only from this point on.
MeshPaneIndex::MeshPaneIndex() = default;
MeshPaneIndex::MeshPaneIndex(MeshPaneIndex&&) noexcept = default;
MeshPaneIndex& MeshPaneIndex::operator=(MeshPaneIndex&&) noexcept = default;
MeshPaneIndex::~MeshPaneIndex() = default;

// Starts from an empty index and goes through update(), so the first build and a refresh share one
// path.
MeshPaneIndex::MeshPaneIndex(const QList<Connection>& connections, const MeshState& mesh) { update(connections, mesh); }

// Returns whether the index was rebuilt. The test compares shared storage and not contents, so it
// costs the same for a large fleet, and an equal list that was built separately still causes a
// rebuild. built_ forces the first build, when both sides may be default values that already count
// as shared.
bool MeshPaneIndex::update(const QList<Connection>& connections, const MeshState& mesh) {
  // Any change to either detaches it from the copy kept here.
  if (built_ && connections.isSharedWith(connections_) && mesh.machines.entries().isSharedWith(mesh_.machines.entries()))
    return false;
  // The copies have two jobs: they are what the next call compares with, and they keep alive the
  // data the entries point into. They must be stored before rebuild(), which reads the members and
  // not the arguments.
  connections_ = connections;
  mesh_ = mesh;
  rebuild();
  return true;
}

void MeshPaneIndex::rebuild() {
  built_ = true;
  kept_.clear();
  machines_.clear();
  size_ = 0;
  // Each connection adds at most one element, so with this reservation no later emplace_back()
  // moves an element that entries already point into.
  kept_.reserve(std::size_t(connections_.size()));
  for (const Connection& connection : std::as_const(connections_)) {
    // A connection without a node key cannot be looked up by machine, and one without mesh state
    // has no panes, so both are passed over.
    const std::optional<QString> machine = connection.nodeKey();
    if (!machine) continue;
    const MachineState* state = mesh_.machine(connection.id);
    if (!state) continue;
    // Connections with the same node key share one table.
    QHash<QString, Entry>& panes = machines_[*machine];
    if (state->sessionTree) {
      qsizetype count = 0;
      for (const TmuxSession& s : *state->sessionTree)
        for (const TmuxWindow& w : s.windows) count += w.panes.size();
      // An upper bound that spares rehashing: panes already listed through another connection are
      // counted again here but take no new slot.
      panes.reserve(panes.size() + count);
    }
    forEachPaneSight(*state, kept_.emplace_back(), [&](const MeshPaneSight& seen) {
      Entry& slot = panes[seen.pane.id];
      // operator[] creates a blank slot, and a null pane marks it as new, so the first connection
      // to show a pane wins. If two connections of one machine both show "%1", the entry keeps the
      // first one's id and size_ grows by one, not two.
      if (!slot.pane) {
        slot = Entry{state->connectionId, &seen.session, &seen.window, &seen.pane, seen.meta, seen.projection, nullptr};
        ++size_;
      }
      return true;
    });
  }
}

// Returns null when an argument is missing or the pane is unknown. The result belongs to the index
// and must not be kept past an update() that rebuilds.
const MeshPane* MeshPaneIndex::find(const std::optional<QString>& machine, const std::optional<QString>& paneId) const {
  if (!machine || !paneId) return nullptr;
  const auto panes = machines_.constFind(*machine);
  if (panes == machines_.cend()) return nullptr;
  const auto it = panes->constFind(*paneId);
  if (it == panes->cend()) return nullptr;
  const Entry& e = *it;
  // A MeshPane copies the whole session, window and pane, so it is put together only for panes
  // someone asks for, and once per rebuild. Later lookups return the same object.
  if (!e.made) {
    e.made = std::make_shared<const MeshPane>(
        MeshPane{e.connectionId, *e.session, *e.window, *e.pane,
                 e.meta ? std::optional<SessionMeta>(*e.meta) : std::nullopt,
                 e.projection ? std::optional<PaneStateProjection>(*e.projection) : std::nullopt});
  }
  return e.made.get();
}

// The same answer as the index by a plain walk: the first connection of the machine that shows the
// pane wins. It returns a copy, so the caller depends on neither argument afterwards.
std::optional<MeshPane> walkMeshPanes(const QList<Connection>& connections, const MeshState& mesh,
                                      const std::optional<QString>& machine, const std::optional<QString>& paneId) {
  if (!machine || !paneId) return std::nullopt;
  std::optional<MeshPane> found;
  for (const Connection& connection : connections) {
    // Compares optionals. machine is known to be set here, so a connection without a node key can
    // never match.
    if (connection.nodeKey() != machine) continue;
    const MachineState* state = mesh.machine(connection.id);
    if (!state) continue;
    state->forEachPane([&](const MeshPane& pane) {
      if (pane.pane.id != *paneId) return true;
      found = pane;
      return false;
    });
    // Only a hit ends the search; a connection to the right machine that lacks the pane lets the
    // next one try.
    if (found) break;
  }
  return found;
}

// For a one-off lookup outside a redraw: it reads the two providers' present values and keeps no
// index.
std::optional<MeshPane> resolveMeshPane(ProviderContainer& container, const std::optional<QString>& machine,
                                        const std::optional<QString>& paneId) {
  if (!machine || !paneId) return std::nullopt;
  return walkMeshPanes(container.state(connectionsProvider).connections, container.state(meshStateProvider), machine,
                       paneId);
}

// ---- WorkGraphTitle / WorkGraphMiniMap ----

WorkGraphTitle::WorkGraphTitle(ProviderContainer* container, const MeshPane* pane, const QString& title,
                               const TextStyle& style, const QColor& colour, QWidget* parent)
    : QWidget(parent), text_(title) {
  setObjectName(QStringLiteral("work-graph-title"));
  auto* column = edgeColumn(this);
  // The richer title needs all three: the container, the pane and its projection. If one is
  // missing, the plain title is shown, also on at most two lines.
  if (container && pane && pane->projection) {
    PaneTitleInputs in = paneTitleInputs(*container, title, *pane->projection);
    in.showSecondary = true;
    auto* text = new PaneTitleText(this);
    text->setLines(resolvePaneTitleLines(in));
    text->setStyle(style.withColor(colour), colour);
    text->setMaxLines(2);
    // Takes over the resolved primary line, so text_ matches what is on screen and not the title
    // that was passed in.
    text_ = text->lines().primary;
    column->addWidget(text);
    paneAware_ = true;
    return;
  }
  auto* label = wgLabel(title, style, colour, this, 2);
  label->setObjectName(QStringLiteral("work-graph-title-text"));
  column->addWidget(label);
}

WorkGraphMiniMap::WorkGraphMiniMap(const MeshPane* pane, const ThemeData& theme, int width, int height, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("work-graph-minimap"));
  setFixedSize(width, height);
  // Without a pane the widget stays blank but keeps its fixed size, so card titles line up whether
  // or not the pane is known.
  if (!pane || pane->window.panes.isEmpty()) return;
  empty_ = false;
  QList<PaneSlot> paneSlots;
  for (const TmuxPane& p : pane->window.panes) paneSlots.push_back({p.id, p.left, p.top, p.width, p.height});
  auto* map = new PaneLayoutMiniMap(this);
  map->setGeometry(0, 0, width, height);
  map->setPanes(paneSlots, pane->pane.id);
  map->setAccent(theme.colors.primary);
  map->setDark(theme.isDark());
  // The window is named only when the session has more than one: index 2 gives "w2", a lone window
  // gives no label.
  if (pane->session.windows.size() > 1) label_ = QStringLiteral("w") + QString::number(pane->window.index);
  map->setWindowLabel(label_);
}

// ---- the list's parts ----

namespace {

// What redraw() hands to the cards. The pointers are borrowed; WgNodeCard reads theme and index in
// its constructor, copies the colours it paints with, and afterwards uses only the callbacks from
// its copy.
struct WgListContext {
  ProviderContainer* container = nullptr;
  const ThemeData* theme = nullptr;
  const MeshPaneIndex* index = nullptr;
  WorkGraphItemAction onAttach, onFocus;
};

// Without a container the English text is used as it stands.
QString wgText(ProviderContainer* c, const char* key, const char* english) {
  const QString fallback = QString::fromUtf8(english);
  return c ? dlString(*c, QString::fromLatin1(key), fallback) : fallback;
}

// A pill button in its colour at 0.14 with its icon and label in that colour.
class WgHeroActionButton : public QToolButton {
 public:
  WgHeroActionButton(Glyph icon, const QString& label, const QColor& colour, std::function<void()> run, QWidget* parent)
      : QToolButton(parent), colour_(colour) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(QIcon(glyphPixmap(icon, colour, 14, 2.0)));
    setIconSize(QSize(14, 14));
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    setFont(f);
    // Keeps the style from drawing its own raised button panel at rest, which would cover the pill
    // painted below it.
    setAutoRaise(true);
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, colour);
    setPalette(pal);
    connect(this, &QToolButton::clicked, this, [run = std::move(run)] {
      if (run) run();
    });
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    {
      // The inner block ends this painter before QToolButton::paintEvent() opens its own, since a
      // widget can have only one active painter.
      QPainter p(this);
      paintHairlinePill(p, rect(), kNoLine, withOpacity(colour_, underMouse() ? 0.22 : 0.14));
    }
    QToolButton::paintEvent(e);
  }

 private:
  QColor colour_;
};

// A pill with a round dot (green live, dim otherwise) and the machine's name.
class WgMachinePill : public QWidget {
 public:
  WgMachinePill(const QString& machine, WorkLifecycle lifecycle, const ThemeData& theme, QWidget* parent)
      : QWidget(parent), theme_(theme) {
    setObjectName(QStringLiteral("work-graph-machine-chip"));
    text_ = lifecycle == WorkLifecycle::unreachable ? machine + QStringLiteral(" · offline") : machine;
    dot_ = lifecycle == WorkLifecycle::live          ? QColor(0x22, 0xC5, 0x5E)
           : lifecycle == WorkLifecycle::unreachable ? WorkListTokens::dim(theme, 0.45)
                                                     : WorkListTokens::dim(theme, 0.5);
    font_ = theme.text.labelSmall.font(font());
    const QFontMetrics fm(font_);
    setFixedHeight(fm.height() + 6);
    setMinimumWidth(24);
    // The text starts at 17 and keeps 6 free on the right, 23 in all, so 24 leaves one spare
    // pixel. A name 60 wide gives a maximum of 84 and room for 61. Squeezed to 50, the pill has
    // room for 27 and the name is cut with an ellipsis.
    setMaximumWidth(fm.horizontalAdvance(text_) + 24);
    setToolTip(text_);
  }
  // Asks for the full name's width, while the minimum of 24 lets a narrow row shrink the pill.
  QSize sizeHint() const override { return {maximumWidth(), height()}; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFill(p, rect(), WorkListTokens::dim(theme_, 0.06), height() / 2.0);
    p.setBrush(dot_);
    p.drawEllipse(QRectF(7, height() / 2.0 - 3, 6, 6));
    p.setFont(font_);
    p.setPen(WorkListTokens::dim(theme_, 0.75));
    const QRect room = rect().adjusted(17, 0, -6, 0);
    p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font_).elidedText(text_, Qt::ElideRight, room.width()));
  }

 private:
  const ThemeData& theme_;
  QString text_;
  QColor dot_;
  QFont font_;
};

// One row as a card, with its parts fixed in the constructor; a change of state arrives as a new
// card from redraw(). The hero, the current item, shows its actions as buttons, while the other
// cards fold theirs into a menu.
class WgNodeCard : public QWidget {
 public:
  WgNodeCard(const WorkGraphNode& node, bool hero, std::vector<WorkGraphRowAction> actions, const WgListContext& ctx,
           QWidget* parent)
      : QWidget(parent), item_(node.item), hero_(hero), ctx_(ctx) {
    setObjectName(QStringLiteral("work-graph-card:") + item_.id);
    setProperty("hero", hero);
    setCursor(Qt::PointingHandCursor);
    const ThemeData& theme = *ctx.theme;
    primary_ = theme.colors.primary;
    surface_ = theme.colors.surface;
    faded_ = !hero && workRowStatusOf(item_) == WorkRowStatus::closed;
    // Null without an index, or when the pane is not in the mesh; the title and the mini map each
    // have a fallback for it. The pointer is used only during construction.
    const MeshPane* pane = ctx.index ? ctx.index->find(item_.machine, item_.paneId) : nullptr;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 8, 10);
    row->setSpacing(8);
    auto* glyph = WorkStatusGlyph::forItem(item_, WorkListDensity::comfortable, QColor(), this);
    glyph->applyTheme(theme);
    row->addWidget(glyph, 0, Qt::AlignTop);
    row->addWidget(new WorkGraphMiniMap(pane, theme, kWorkGraphMiniMapWidth, kWorkGraphMiniMapHeight, this), 0,
                   Qt::AlignTop);
    auto* column = edgeColumn(nullptr, 3);
    TextStyle titleStyle = hero ? wgWeighted(theme.text.titleLarge, 700) : wgWeighted(theme.text.titleMedium, 600);
    titleStyle.height = 1.25;
    column->addWidget(new WorkGraphTitle(ctx.container, pane, item_.title, titleStyle, theme.textColor, this));
    const QString state = nodeStateLine(item_);
    if (!state.isEmpty()) {
      auto* line = wgLabel(state, wgWeighted(theme.text.labelSmall, 600),
                             item_.attention == WorkAttention::needsYou ? theme.colors.primary
                                                                        : WorkListTokens::dim(theme, 0.6),
                             this);
      line->setObjectName(QStringLiteral("work-graph-state"));
      column->addWidget(line);
    }
    // A missing summary and one of blanks alone are treated alike and take no line.
    const QString summary = item_.summary.value_or(QString()).trimmed();
    if (!summary.isEmpty()) {
      auto* label = wgLabel(summary, theme.text.bodySmall, WorkListTokens::dim(theme, 0.7), this);
      label->setObjectName(QStringLiteral("work-graph-summary"));
      // Lets the label shrink and cut its text. The view has no horizontal scroll bar, so a label
      // that insisted on its width would push the card out of sight.
      label->setMinimumWidth(1);
      column->addWidget(label);
    }
    auto* chips = wgFlowBox(this);
    // The agent badge leads the chips: beside the title it would squeeze it to a few
    // letters in the narrow sidebar.
    if (item_.agent && !item_.agent->trimmed().isEmpty()) {
      std::optional<QColor> accent = ProjectAccentScope::accentOf(parent, item_.projectKey());
      auto* badge = new WorkAgentBadge(*item_.agent, accent, chips);
      badge->setObjectName(QStringLiteral("work-graph-agent"));
      badge->applyTheme(theme);
      wgAddToFlow(chips, badge);
    }
    if (item_.machine) wgAddToFlow(chips, new WgMachinePill(*item_.machine, item_.lifecycle, theme, chips));
    // The activity time is in milliseconds since the epoch. Zero or less stands for no known
    // activity, which would otherwise show as an age of decades.
    const QString age =
        item_.lastActivity > 0 ? formatWorkAge(QDateTime::fromMSecsSinceEpoch(item_.lastActivity)) : QString();
    if (!age.isEmpty()) wgAddToFlow(chips, wgLabel(age, theme.text.labelSmall, WorkListTokens::dim(theme, 0.6), chips));
    column->addWidget(chips);
    if (hero) {
      auto* heroRow = wgFlowBox(this);
      heroRow->setObjectName(QStringLiteral("work-graph-hero-actions"));
      auto add = [&](Glyph icon, const QString& label, std::optional<ColorRole> role, std::function<void()> run) {
        // Only the error role changes the colour; a missing role or a different one gets the
        // primary colour.
        const QColor colour = role == ColorRole::error ? theme.colors.error : theme.colors.primary;
        auto* b = new WgHeroActionButton(icon, label, colour, std::move(run), heroRow);
        b->setObjectName(QStringLiteral("work-graph-hero-action:") + label);
        wgAddToFlow(heroRow, b);
      };
      // The buttons carry their own copies of the row and the callbacks, so a callback that
      // replaces the graph does not change what the button is working with.
      const WorkListItem item = item_;
      const WorkGraphItemAction attach = ctx.onAttach, focus = ctx.onFocus;
      add(Glyph::layers, wgText(ctx.container, "workGraphOpen", "Open"), std::nullopt, [attach, item] {
        if (attach) attach(item);
      });
      add(Glyph::hub, wgText(ctx.container, "workGraphFocus", "Focus"), std::nullopt, [focus, item] {
        if (focus) focus(item);
      });
      for (const WorkGraphRowAction& a : actions) add(a.icon, a.label, a.colour, a.run);
      column->addWidget(heroRow);
    }
    row->addLayout(column, 1);
    if (!hero && !actions.empty()) {
      std::vector<MenuEntry> entries;
      // A menu entry's value is its action's index as text, so two actions with the same label
      // stay apart.
      for (std::size_t i = 0; i < actions.size(); ++i)
        entries.push_back({QString::number(i), actions[i].label, actions[i].icon, actions[i].colour});
      auto* more = new MenuButton(wgText(ctx.container, "workGraphMore", "More"), std::move(entries), this);
      more->setObjectName(QStringLiteral("work-graph-more"));
      more->applyTheme(theme);
      // Turns the value back into an index: "1" runs actions[1]. Text that is no number, an index
      // out of range or an action without a function does nothing. The lambda owns a copy of the
      // list, because entries was moved into the button.
      more->onChosen = [actions](const QString& value) {
        bool ok = false;
        const int i = value.toInt(&ok);
        if (ok && i >= 0 && std::size_t(i) < actions.size() && actions[std::size_t(i)].run) actions[std::size_t(i)].run();
      };
      row->addWidget(more, 0, Qt::AlignTop);
    }
    if (faded_) {
      // Finished work steps back; the hero stays at full strength.
      auto* effect = new QGraphicsOpacityEffect(this);
      // The effect covers the child widgets as well, which paintEvent() alone could not dim.
      effect->setOpacity(0.55);
      setGraphicsEffect(effect);
    }
  }
  bool faded() const { return faded_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The frame is inset by half its width, so 1.9 for the hero and 1.2 for the rest both stay
    // inside the widget. The surface goes first, the hero's tint over it and the outline last, so
    // that no fill covers the line.
    const double w = hero_ ? 1.9 : 1.2;
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setBrush(surface_);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, 12, 12);
    if (hero_) {
      p.setBrush(withOpacity(primary_, 0.09));
      p.drawRoundedRect(r, 12, 12);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(primary_, hero_ ? 0.95 : 0.38), w));
    p.drawRoundedRect(r, 12, 12);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) {
      // The desktop's long press.
      if (ctx_.onFocus) ctx_.onFocus(item_);
      return;
    }
    // A press the tap gesture does not take goes on to QWidget, and the release is handled the
    // same way.
    if (!tap_.press(e)) QWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Copies for the callbacks, as in the buttons above. Unlike the canvas card there is no test
    // for a live pane here, so a tap on a closed row reaches onAttach too.
    const WorkListItem item = item_;
    const WorkGraphItemAction attach = ctx_.onAttach, focus = ctx_.onFocus;
    if (!tap_.release(
            e, rect(), [attach, item] { if (attach) attach(item); }, [focus, item] { if (focus) focus(item); }))
      QWidget::mouseReleaseEvent(e);
  }

 private:
  WorkListItem item_;
  bool hero_;
  bool faded_ = false;
  WgListContext ctx_;
  QColor primary_, surface_;
  TapGesture tap_;
};

QWidget* wgSectionHeader(const QString& label, int count, bool emphasis, const ThemeData& theme, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("work-graph-section"));
  auto* row = new QHBoxLayout(box);
  // The emphasised header gets 4 above it instead of 14.
  row->setContentsMargins(4, emphasis ? 4 : 14, 4, 2);
  row->setSpacing(0);
  TextStyle style = wgWeighted(theme.text.labelMedium, 700);
  style.letterSpacing = 0.6;
  const QColor colour = emphasis ? theme.colors.primary : WorkListTokens::dim(theme, 0.55);
  QString text = label.toUpper();
  auto* title = wgLabel(text, style, colour, box);
  title->setObjectName(QStringLiteral("work-graph-section-label"));
  title->setMinimumWidth(1);
  row->addWidget(title);
  // The count is a label of its own, so a long title can be cut while the number stays whole:
  // "Goals" with 3 nodes reads "GOALS · 3". A count of zero is left out.
  if (count > 0) {
    auto* n = wgLabel(QStringLiteral(" · ") + QString::number(count), wgWeighted(theme.text.labelMedium, 600), colour, box);
    n->setObjectName(QStringLiteral("work-graph-section-count"));
    row->addWidget(n);
  }
  row->addStretch(1);
  return box;
}

// Keeps no state of its own: a tap calls toggle, and the redraw that follows makes a new line with
// the other icon and text.
class WgFoldLine : public Tappable<QWidget> {
 public:
  WgFoldLine(QString text, bool expanded, const ThemeData& theme, std::function<void()> toggle, QWidget* parent)
      : Tappable(parent) {
    onTap = std::move(toggle);
    setObjectName(QStringLiteral("work-graph-fold"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    auto* label = wgLabel(text, theme.text.labelMedium, WorkListTokens::dim(theme, 0.6), this);
    label->setObjectName(QStringLiteral("work-graph-fold-text"));
    row->addWidget(label);
    row->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(glyphPixmap(expanded ? Glyph::expandLess : Glyph::expandMore, WorkListTokens::dim(theme, 0.6), 16,
                                devicePixelRatioF()));
    row->addWidget(icon);
  }
};

}  // namespace

// ---- WorkGraphView ----

WorkGraphView::WorkGraphView(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("work-graph-view"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Moves the scroll bar from scrollFrom_ to scrollTo_, which tryReveal() sets before it starts
  // the ticker. Going from 100 to 300, half the time gives 1 - 0.125 = 0.875 and so 275. t is
  // capped at 1, so a late tick lands exactly on the target and stops the ticker.
  scroll_ = FrameScheduler::instance().createTicker([this](Millis elapsed) {
    const double t = std::min(1.0, double(elapsed.count()) / kWorkGraphRevealMs);
    const double eased = 1.0 - std::pow(1.0 - t, 3.0);  // ease-out cubic
    verticalScrollBar()->setValue(scrollFrom_ + int(std::lround((scrollTo_ - scrollFrom_) * eased)));
    if (t >= 1.0) scroll_->stop();
  });
  bindScope();
}

WorkGraphView::~WorkGraphView() = default;

void WorkGraphView::bound(Consumer& c) { container_ = &c.container(); }

void WorkGraphView::setGraph(WorkGraph graph, std::optional<QString> currentItemId, WorkGraphRowActions rowActions,
                             WorkGraphItemAction onAttach, WorkGraphItemAction onFocus) {
  // Has to be worked out before currentItemId is moved into current_.
  const bool newCurrent = currentItemId != current_;
  graph_ = std::move(graph);
  current_ = std::move(currentItemId);
  rowActions_ = std::move(rowActions);
  onAttach_ = std::move(onAttach);
  onFocus_ = std::move(onFocus);
  // Only a change of the current item asks for a new reveal. A new graph with the same item leaves
  // the user's scroll position alone.
  if (newCurrent) {
    revealed_ = false;
    attempts_ = 0;
  }
  // The redraw comes first because the reveal needs the new hero_. A serial of zero means that no
  // reveal was ever scheduled, so the first call always schedules one.
  redraw();
  if (newCurrent || revealSerial_ == 0) scheduleReveal();
}

// The index is the fold's number among the sections with quiet rows, as redraw() deals it out, not
// the section's own position.
void WorkGraphView::setFoldExpanded(int index, bool expanded) {
  expandedFolds_[index] = expanded;
  redraw();
}

void WorkGraphView::redraw() {
  // A row's menu belongs to its card: rebuilding now would close it under the user.
  if (QApplication::activePopupWidget()) {
    // At most one retry is pending, however many redraws are asked for meanwhile. The retry comes
    // back through this check, so it repeats every 250 ms until no popup is open and then draws
    // the newest stored graph.
    if (!deferred_ || !deferred_->pending()) {
      QPointer<WorkGraphView> self(this);
      // Queued, so the handle is never replaced while its own call runs.
      deferred_ = Clock::current().schedule(Millis(250), [self] {
        if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->redraw(); }, Qt::QueuedConnection);
      });
    }
    return;
  }
  // Used when the view has no scope. The index stays null in that case, so the cards do without
  // pane details.
  const ThemeData stock = AppTheme::dark();
  const ThemeData* theme = &stock;
  const MeshPaneIndex* index = nullptr;
  if (consumer()) {
    Consumer& c = *consumer();
    theme = &c.watch(appThemeProvider);
    // Each card's pane is a hash probe, not a walk of the fleet; the index is rebuilt
    // only when the fleet changed since the last redraw.
    index_.update(c.watch(connectionsProvider).connections, c.watch(meshStateProvider));
    index = &index_;
  }
  WgListContext ctx{container_, theme, index, onAttach_, onFocus_};
  // Read before the swap, because setWidget() puts the scroll bars back to zero.
  const int keepScroll = verticalScrollBar()->value();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("work-graph-list"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(10, 6, 10, 16);
  column->setSpacing(6);
  // The old hero card goes away with the old content, so tryReveal() must not find it here.
  hero_ = nullptr;
  bool any = false;
  int foldIndex = 0;
  // A set, so each machine is named once and in sorted order, however many of its rows are
  // unreachable.
  std::set<QString> offline;
  auto noteOffline = [&](const WorkListItem& item) {
    if (item.lifecycle == WorkLifecycle::unreachable && item.machine) offline.insert(*item.machine);
  };
  for (const WorkGraphSection& section : graph_.sections) {
    // A section without nodes still prints its header and counts as content.
    any = true;
    column->addWidget(wgSectionHeader(section.anchor.label, int(section.nodes.size()),
                                    section.anchor.id == QLatin1String("attention"), *theme, content));
    std::vector<const WorkGraphNode*> quiet;
    for (const WorkGraphNode& node : section.nodes) {
      noteOffline(node.item);
      // Quiet rows go to the fold before the hero test, so a quiet current item never becomes the
      // hero; tryReveal() then finds no card and stops after its retries.
      if (node.item.quiet) {
        quiet.push_back(&node);
        continue;
      }
      const bool hero = current_ && node.item.id == *current_;
      std::vector<WorkGraphRowAction> actions = rowActions_ ? rowActions_(node.item) : std::vector<WorkGraphRowAction>{};
      auto* card = new WgNodeCard(node, hero, std::move(actions), ctx, content);
      // If the id turns up in more than one section, each card is drawn as a hero but the first is
      // the one scrolled to.
      if (hero && !hero_) hero_ = card;
      column->addWidget(card);
    }
    if (!quiet.empty()) {
      // Sections without quiet rows use up no number.
      const int at = foldIndex++;
      const bool expanded = expandedFolds_.value(at, false);
      const int n = int(quiet.size());
      QString line;
      if (expanded) {
        line = wgText(ctx.container, "workGraphHideQuiet", "hide quiet");
      } else {
        // One row gives "+1 quiet pane", three give "+3 quiet panes".
        const QString noun = n == 1 ? wgText(ctx.container, "workGraphQuietPane", "quiet pane")
                                    : wgText(ctx.container, "workGraphQuietPanes", "quiet panes");
        line = QStringLiteral("+") + QString::number(n) + QLatin1Char(' ') + noun;
      }
      // The toggle redraws the list this line is part of. The old list goes by deleteLater(), so
      // the line is still there when its callback returns.
      QPointer<WorkGraphView> self(this);
      column->addWidget(new WgFoldLine(line, expanded, *theme,
                                     [self, at, expanded] {
                                       if (self) self->setFoldExpanded(at, !expanded);
                                     },
                                     content));
      // Rows shown from the fold get no actions and therefore no menu.
      if (expanded)
        for (const WorkGraphNode* node : quiet) column->addWidget(new WgNodeCard(*node, false, {}, ctx, content));
    }
  }
  // Loose rows count for the offline note as well, since their chips below show no machine. Two
  // machines give "2 offline · alpha, beta".
  for (const WorkGraphNode& node : graph_.looseNodes) noteOffline(node.item);
  if (!offline.empty()) {
    any = true;
    QStringList names;
    for (const QString& m : offline) names << m;
    auto* note = new QWidget(content);
    note->setObjectName(QStringLiteral("work-graph-offline"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(4, 8, 4, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(note);
    icon->setPixmap(glyphPixmap(Glyph::cloudOff, WorkListTokens::dim(*theme, 0.55), 14, devicePixelRatioF()));
    row->addWidget(icon);
    auto* label = wgLabel(QString::number(names.size()) + QLatin1Char(' ') +
                                wgText(ctx.container, "workGraphOffline", "offline") + QStringLiteral(" · ") +
                                names.join(QStringLiteral(", ")),
                            theme->text.labelMedium, WorkListTokens::dim(*theme, 0.55), note);
    label->setObjectName(QStringLiteral("work-graph-offline-text"));
    label->setMinimumWidth(1);
    row->addWidget(label, 1);
    column->addWidget(note);
  }
  if (!graph_.looseNodes.empty()) {
    any = true;
    auto* tray = new QFrame(content);
    tray->setObjectName(QStringLiteral("work-graph-unsorted"));
    // The selector by object name keeps the border and background off the labels and chips inside.
    // The colours are written with HexArgb because the default form of name() drops the alpha.
    tray->setStyleSheet(QStringLiteral("#work-graph-unsorted{border:1px solid %1;border-radius:10px;background:%2;}")
                            .arg(withOpacity(theme->colors.outline, 0.4).name(QColor::HexArgb),
                                 withOpacity(theme->colors.primary, 0.04).name(QColor::HexArgb)));
    auto* inner = new QVBoxLayout(tray);
    inner->setContentsMargins(10, 8, 10, 10);
    inner->setSpacing(6);
    auto* heading = wgLabel(wgText(ctx.container, "workGraphUnsorted", "Unsorted") + QStringLiteral(" · ") +
                                  QString::number(graph_.looseNodes.size()),
                              wgWeighted(theme->text.labelMedium, 700), theme->textColor, tray);
    heading->setObjectName(QStringLiteral("work-graph-unsorted-title"));
    inner->addWidget(heading);
    auto* chips = wgFlowBox(tray);
    for (const WorkGraphNode& node : graph_.looseNodes) {
      auto* chip = new QToolButton(chips);
      chip->setObjectName(QStringLiteral("work-graph-unsorted-chip:") + node.item.id);
      chip->setText(node.item.title);
      chip->setCursor(Qt::PointingHandCursor);
      const WorkListItem item = node.item;
      const WorkGraphItemAction attach = onAttach_;
      // The chip is also the connection's context, so the connection ends with it.
      connect(chip, &QToolButton::clicked, chip, [attach, item] {
        if (attach) attach(item);
      });
      wgAddToFlow(chips, chip);
    }
    inner->addWidget(chips);
    column->addWidget(tray);
  }
  // Reached only when the graph has neither sections nor loose nodes.
  if (!any) {
    auto* empty = new QLabel(wgText(ctx.container, "workGraphNoWorkYet", "No work yet"), content);
    setTextColour(empty, theme->mutedText);
    empty->setObjectName(QStringLiteral("work-graph-empty"));
    empty->setAlignment(Qt::AlignCenter);
    // Together with the stretch added at the end, this centres the text vertically; with other
    // content the end stretch alone keeps the rows at the top.
    column->addStretch(1);
    column->addWidget(empty);
  }
  column->addStretch(1);
  QPalette pal = content->palette();
  pal.setColor(QPalette::Window, theme->pageBackground);
  content->setPalette(pal);
  // The viewport gets the same palette, so the area outside the content shows the page colour too.
  viewport()->setPalette(pal);
  // setWidget() would delete the old content at once, and a click inside it may be what led here.
  // Taking it out first and using deleteLater() lets that event finish.
  if (QWidget* old = takeWidget()) old->deleteLater();
  setWidget(content);
  verticalScrollBar()->setValue(keepScroll);
}

// Waits for a frame, because the new cards have no final geometry before layout. Raising the
// serial cancels older requests: if callback 1 is still queued when request 2 arrives, callback 1
// sees the mismatch and does nothing.
void WorkGraphView::scheduleReveal() {
  const int serial = ++revealSerial_;
  QPointer<WorkGraphView> self(this);
  FrameScheduler::instance().addPostFrameCallback([self, serial] {
    if (self && self->revealSerial_ == serial) self->tryReveal();
  });
}

void WorkGraphView::tryReveal() {
  // One reveal per current item; after that the scroll position is the user's.
  if (revealed_ || !current_) return;
  QWidget* card = hero_;
  // The card may not be laid out yet, or the view may not be on screen. Each miss costs one
  // attempt, so after the first try there are at most kWorkGraphRevealRetries more, and then the
  // reveal is dropped without notice.
  if (!card || !widget() || !card->isVisible() || card->height() <= 0) {
    const int before = attempts_++;
    if (before < kWorkGraphRevealRetries) {
      // Keeps the present serial and does not raise it, so a newer scheduleReveal() still replaces
      // this retry.
      const int serial = revealSerial_;
      QPointer<WorkGraphView> self(this);
      FrameScheduler::instance().addPostFrameCallback([self, serial] {
        if (self && self->revealSerial_ == serial) self->tryReveal();
      });
    }
    return;
  }
  revealed_ = true;
  const int top = card->mapTo(widget(), QPoint(0, 0)).y();
  // room is the free height beside the card, and the alignment says what share of it lies above: 0
  // puts the card at the top edge, 1 at the bottom. With the card at 900, a room of 500 and a
  // share of one half, the target would be 650. The clamp stops at the ends of the list.
  const int room = viewport()->height() - card->height();
  const int target = std::clamp(top - int(std::lround(room * kWorkGraphRevealAlignment)), verticalScrollBar()->minimum(),
                                verticalScrollBar()->maximum());
  scrollFrom_ = verticalScrollBar()->value();
  scrollTo_ = target;
  if (scrollFrom_ == scrollTo_) return;
  scroll_->start();
  scroll_->requestTickAt(Millis(kWorkGraphRevealMs));
}

}  // namespace wendrake
