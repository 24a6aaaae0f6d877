/*
 * Rebuilds the rows of one desktop slot's pile on each render, joining the workspace's pile
 * entries with the fleet's pane projections and the saved machine names. The pane keys of the last
 * render are kept, so the next one can tell whether the slot id still means the same pile. Taps
 * and dismissals go to the workspace store, and the watch on it brings the result back as a new
 * render. Once closing_ is set, renders do nothing.
 */
#include "app/screens/workspace/pile_fanout_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/color_dot.h"
#include "app/components/glyph.h"
#include "app/components/layout_emptying.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/providers/l10n_source.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/theme/app_theme.h"
#include "app/utils/relative_age.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr QRgb kAttentionAmber = 0xFFF59E0B;
constexpr int kRowIcon = 18;
constexpr int kAmberDot = 10;
constexpr double kMaxHeightFraction = 0.6;

const PaneStateProjection* pileProjection(const MeshState& fleet, const WorkspacePaneKey& key) {
  const MachineState* machine = fleet.machine(key.connectionId);
  return machine ? machine->hubData.briefings.find(key.paneId) : nullptr;
}

}  // namespace

void WallTapRow::mouseReleaseEvent(QMouseEvent* event) {
  // The release must land inside the row, so dragging off it before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
}

QString relativeTimeLabel(LocalMicros time, LocalMicros now) {
  // Microseconds become whole seconds first: 90,000,000 gives 90, shown as "1m ago".
  return formatRelativeAge(now.microsSince(time) / 1'000'000, kRelativeAgeActivity);
}

QString relativeTimeLabel(LocalMicros time) { return relativeTimeLabel(time, LocalMicros::now()); }

QString wallPaneTitle(const MeshState& fleet, const WorkspacePaneKey& key, const QString& language) {
  if (const PaneStateProjection* projection = pileProjection(fleet, key)) {
    const PaneView view = PaneView::fromProjection(*projection, key.sessionName, language,
                                                   PaneRef{key.connectionId, key.paneId});
    // An empty label counts as no label, so the row falls through to a name such as "api · %3".
    if (!view.primaryLabel.isEmpty()) return view.primaryLabel;
  }
  return key.sessionName + QStringLiteral(" · ") + key.paneId;
}

QString wallMachineText(ProviderContainer& container, const QString& connectionId) {
  const std::optional<Connection> saved = container.read(connectionsProvider).getById(connectionId);
  return wallMachineText(connectionId, saved ? saved->name : QString());
}

QString wallMachineText(const QString& connectionId, const QString& name) {
  // Trimming only decides whether the name is blank; a usable name is returned with its spaces as
  // saved.
  if (!name.trimmed().isEmpty()) return name;
  QString out = connectionId;
  const qsizetype at = out.indexOf(QStringLiteral("mesh-"));
  // Cuts the 5 characters of the marker wherever it first occurs: "mesh-ab12" becomes "ab12".
  if (at >= 0) out.remove(at, 5);
  return out;
}

PileFanoutSheet::PileFanoutSheet(QString slotId, QWidget* parent) : ScopedView(parent), slotId_(std::move(slotId)) {
  keepOwnLook();
  setObjectName(QStringLiteral("pile-fanout-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 8);
  auto* scroll = edgeScrollArea(this);
  auto* inner = new QWidget(scroll);
  list_ = edgeColumn(inner, 0);
  scroll->setWidget(inner);
  column->addWidget(scroll);
}

void PileFanoutSheet::render(Consumer& c) {
  // The close is queued, so another render can still arrive before it runs.
  if (closing_) return;
  ProviderContainer* container = &c.container();
  // wallMachineText reads the connections without subscribing, so the watch on connectionsProvider
  // below, its value unused, is what redraws the rows after a machine is renamed.
  const WorkspaceStores& stores = c.watch(workspaceProvider);
  const MeshState& fleet = c.watch(meshStateProvider);
  const QString language = c.watch(paneViewLanguagesProvider).primary;
  const ThemeData& theme = c.watch(appThemeProvider);
  (void)c.watch(connectionsProvider);
  const auto found = stores.find(DeviceClass::desktop);
  // A local copy: the slot pointers below point into it and end with this render, which is why the
  // row handlers capture the slot id and pane key by value.
  const WorkspaceState workspace =
      (found != stores.end() ? found->second : WorkspaceStore::defaultStore()).active();

  // One shared pane is enough to recognise the pile, so it may gain or lose others between
  // renders.
  auto holdsKnown = [this](const SlotState& slot) {
    for (const PileEntry& e : slot.pile) {
      if (keys_.contains(e.pane.canonical())) return true;
    }
    return false;
  };
  const SlotState* slot = workspace.slotById(slotId_);
  // The first render has no keys and goes by slot id alone. Later the id must also still hold a
  // known pane: if s2 showed A and B but now holds C while A sits in s1, the search below moves
  // the sheet to s1.
  if (!keys_.isEmpty() && !(slot && holdsKnown(*slot))) {
    // The slots were renumbered or the pile left the wall.
    slot = nullptr;
    for (const SlotState& candidate : workspace.slotList) {
      if (holdsKnown(candidate)) {
        slot = &candidate;
        break;
      }
    }
    if (!slot) {
      closing_ = true;
      QPointer<PileFanoutSheet> self(this);
      // Queued so that the sheet is not closed from inside its own render.
      QMetaObject::invokeMethod(this, [self] {
        if (self) OverlayHost::close(self);
      }, Qt::QueuedConnection);
      return;
    }
    slotId_ = slot->slotId;
  }
  // Replaced, not added to: a pane that has left the pile must not pull the sheet after it later.
  keys_.clear();
  if (slot) {
    for (const PileEntry& e : slot->pile) keys_.insert(e.pane.canonical());
  }

  emptyLayout(list_, LeavingWidgets::hiddenThenDeleted);
  rows_ = 0;
  QWidget* inner = list_->parentWidget();
  // Reached only while no pile has been shown yet, since a pile that empties later closes the
  // sheet above. With keys_ still empty, the next render tries the slot id again.
  if (!slot || slot->pile.isEmpty()) {
    auto* empty = new QLabel(
        dlString(c, QStringLiteral("pileFanoutNothingInThisPile"), QStringLiteral("Nothing in this pile.")), inner);
    empty->setObjectName(QStringLiteral("pile-fanout-empty"));
    empty->setContentsMargins(24, 24, 24, 24);
    list_->addWidget(empty);
    return;
  }
  const QString slotId = slot->slotId;
  // One reading for the whole list, so the ages of the rows agree with each other.
  const LocalMicros now = LocalMicros::now();
  for (int index = 0; index < slot->pile.size(); ++index) {
    const PileEntry entry = slot->pile[index];
    const WorkspacePaneKey key = entry.pane;
    const PaneStateProjection* projection = pileProjection(fleet, key);
    auto* row = new WallTapRow(inner);
    row->setObjectName(QStringLiteral("pile-row-") + QString::number(index));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 12, 8);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    // An ended pane gets its glyph whatever its position; among the rest, index 0 is the top of
    // the pile.
    const Glyph glyph = entry.tombstoned ? Glyph::cloudOff : (index == 0 ? Glyph::layers : Glyph::workspaces);
    icon->setPixmap(glyphPixmap(glyph, theme.iconColor, kRowIcon, devicePixelRatioF()));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(row);
    title->setObjectName(QStringLiteral("pile-row-title"));
    const QString titleText = wallPaneTitle(fleet, key, language);
    title->setText(title->fontMetrics().elidedText(titleText, Qt::ElideRight, 420));
    if (entry.tombstoned) {
      QFont struck = title->font();
      struck.setStrikeOut(true);
      title->setFont(struck);
    }
    texts->addWidget(title);
    const QString time = relativeTimeLabel(entry.lastFocusedAt, now);
    QString subtitleText = entry.tombstoned
                               ? QStringLiteral("Project ended on ") + wallMachineText(*container, key.connectionId) +
                                     QStringLiteral(" · ") + time
                               : wallMachineText(*container, key.connectionId) + QStringLiteral(" · ") + time;
    // The summary is added only to live panes: "studio · 5m ago · Running tests".
    if (!entry.tombstoned && projection && projection->summary && !projection->summary->isEmpty())
      subtitleText += QStringLiteral(" · ") + *projection->summary;
    auto* subtitle = new QLabel(subtitleText, row);
    subtitle->setObjectName(QStringLiteral("pile-row-subtitle"));
    subtitle->setWordWrap(true);
    // Room for two lines plus 2 pixels, so a long summary is cut off instead of stretching the
    // row.
    subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + 2);
    QPalette muted = subtitle->palette();
    muted.setColor(QPalette::WindowText, theme.mutedText);
    subtitle->setPalette(muted);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    // An ended pane's row gets no onTap and can only be dismissed. Dismissing leaves the sheet
    // open, and the list is redrawn when the workspace changes.
    if (entry.tombstoned) {
      auto* dismiss = new QPushButton(dlString(c, QStringLiteral("pileFanoutDismiss"), QStringLiteral("Dismiss")), row);
      dismiss->setObjectName(QStringLiteral("pile-dismiss-") + QString::number(index));
      dismiss->setFlat(true);
      connect(dismiss, &QPushButton::clicked, this, [container, key] {
        spawn(container->read(workspaceProvider).dismissTombstone(key), "wall.pile_dismiss");
      });
      line->addWidget(dismiss);
    } else {
      if (projection && projection->actionable) line->addWidget(new ColorDot(kAmberDot, QColor::fromRgba(kAttentionAmber), row));
      QPointer<PileFanoutSheet> self(this);
      row->setCursor(Qt::PointingHandCursor);
      row->onTap = [self, container, slotId, key, index] {
        if (!self) return;
        // The pane at index 0 is already on top, so tapping it just closes the sheet; tapping
        // index 2 surfaces that pane first.
        if (index > 0) spawn(container->read(workspaceProvider).surfaceFromPile(slotId, key), "wall.pile_surface");
        // Set before closing, so a render caused by the surfacing does not rebuild the rows of a
        // sheet that is going away.
        self->closing_ = true;
        OverlayHost::close(self);
      };
    }
    list_->addWidget(row);
    ++rows_;
  }
  list_->addStretch(1);
  if (QWidget* top = window()) {
    const int cap = static_cast<int>(top->height() * kMaxHeightFraction);
    const int wanted = list_->sizeHint().height() + 24;
    // Both bounds are at least 80. In a window 1000 high the cap is 600: a list of 300 gives 324
    // and one of 900 gives 600, with the rest scrolling. In a window 100 high the cap of 60 is
    // raised to 80.
    setFixedHeight(std::min(std::max(wanted, 80), std::max(cap, 80)));
  }
}

Future<QVariant> showPileFanout(QWidget* context, const QString& slotId) {
  OverlayHost* overlay = context ? OverlayHost::of(context) : nullptr;
  if (!overlay) {
    // Without an overlay the caller still gets a future, already completed with an empty value, so
    // awaiting it does not hang.
    Completer<QVariant> none;
    none.complete(QVariant());
    return none.future();
  }
  auto* sheet = new PileFanoutSheet(slotId);
  // The sheet has no parent yet, so the theme is taken from the context's container and applied
  // before the overlay shows it.
  if (ProviderContainer* container = ProviderScope::of(context))
    applyThemeToTree(sheet, container->read(appThemeProvider));
  return overlay->showModalBottomSheet(sheet);
}

}  // namespace wendrake
