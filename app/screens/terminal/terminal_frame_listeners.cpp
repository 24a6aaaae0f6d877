/*
 * Connects app-wide state to the terminal screen by subscriptions that live as long as the screen
 * state. Changed settings and network status end in a rebuild or a new fit of the pane, a queue
 * overflow in a snack bar, and attention items in a recorder event when their signature text
 * changes. The pane is registered at once if its address is known, otherwise when the machine's
 * cursor first names one. The callbacks hold a plain pointer to this object and ask the screen
 * whether it is still usable before they touch it, so dispose() has to end them before the object
 * goes.
 */
#include "app/screens/terminal/terminal_frame_listeners.h"

#include "app/models/attention_item.h"
#include "app/models/mesh_state.h"
#include "app/models/pane_ref.h"
#include "app/providers/current_pane_set_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/network_status_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/session/current_pane_set.h"
#include "app/services/session/session_service.h"
#include <utility>

#include "runtime/clock/clock.h"

namespace wendrake {

namespace terminal_frame_listeners_detail {

// An absent text becomes JSON null and so stays distinct from an empty one, both in the signature
// and in the recorded items.
Json optionalText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

// The settings whose change reshapes the pane's grid.
bool fitInputsChanged(const AppSettings& a, const AppSettings& b) {
  return a.terminalCols != b.terminalCols || a.autoFitEnabled != b.autoFitEnabled || a.fontFamily != b.fontFamily ||
         a.fontSize != b.fontSize || a.minFontSize != b.minFontSize;
}

bool keyInputsChanged(const AppSettings& a, const AppSettings& b) {
  return a.directInputEnabled != b.directInputEnabled || a.keysUnlocked != b.keysUnlocked ||
         a.directInputRevealed != b.directInputRevealed;
}

}  // namespace terminal_frame_listeners_detail

using terminal_frame_listeners_detail::optionalText;
using terminal_frame_listeners_detail::fitInputsChanged;
using terminal_frame_listeners_detail::keyInputsChanged;

TerminalFrameListeners::TerminalFrameListeners(TerminalScreenState& state) : s_(state) {}
TerminalFrameListeners::~TerminalFrameListeners() = default;

void TerminalFrameListeners::dispose() {
  providerSubs_.clear();
  overflowSub_.cancel();
}

void TerminalFrameListeners::listenSettingsAndNetwork() {
  ProviderContainer& c = *s_.container_;
  // The listener is handed only the new settings, so the closure keeps the old ones itself,
  // starting from the state at the time of subscribing.
  providerSubs_.push_back(c.listen(settingsProvider, [this, previous = c.state(settingsProvider)](
                                                         const AppSettings& next) mutable {
    // The swap comes before the usability check, so a change that arrives while the screen is
    // unusable still becomes the base for the next comparison.
    const AppSettings old = std::exchange(previous, next);
    if (!s_._refUsable()) return;
    if (keyInputsChanged(old, next)) s_._rebuild();
    // A new cell size (Ctrl+= / Ctrl+-, a font) or column setting fits the pane again now.
    if (fitInputsChanged(old, next)) s_._requestViewportReconcile(QStringLiteral("settings-change"));
  }));
  providerSubs_.push_back(c.listen(
      networkStatusProvider,
      [this, known = std::optional<std::optional<NetworkStatus>>()](const std::optional<NetworkStatus>& next) mutable {
        // The outer optional is empty until the first call, the inner one is a status that is
        // itself unknown. The first value is therefore only remembered, while a later step from
        // unknown to a status, or back, counts as a change.
        const bool changed = known && *known != next;
        known = next;
        if (changed && s_._refUsable()) s_._rebuild();
      },
      true));
}

void TerminalFrameListeners::listenAttentionAndOverflow() {
  ProviderContainer& c = *s_.container_;
  providerSubs_.push_back(c.listen(allAttentionItemsProvider, [this](const QList<AttentionItem>& items) {
    if (s_._refUsable()) onAttentionItems(items);
  }));
  overflowSub_ = c.read(sessionServiceProvider).inputOverflowStream().listen([this](const qint64& chars) {
    if (s_.mounted()) {
      s_._showTopSnackBar(QStringLiteral("Input queue full — ") + QString::number(chars) +
                          QStringLiteral(" chars dropped"));
    }
  });
}

void TerminalFrameListeners::onAttentionItems(const QList<AttentionItem>& items) {
  // Without the machine no projection is found, and the items are recorded with their own fields
  // only.
  const MachineState* machine = s_.container_->state(meshStateProvider).machine(s_.params_.connectionId);
  auto projectionOf = [machine](const QString& paneId) -> const PaneStateProjection* {
    return machine ? machine->hubData.briefings.find(paneId) : nullptr;
  };
  Json signature = Json::array();
  Json rankedItems = Json::array();
  QStringList queueIds;
  for (const AttentionItem& item : items) {
    const PaneStateProjection* p = projectionOf(item.paneId);
    // The signature takes in the pane's projection beside the item, so a new status or summary
    // counts as a change even if the item stays the same. The order of the items is part of it
    // too: the same items ranked differently give a new text.
    signature.push_back(Json::array({item.paneId.toStdString(), item.source.toStdString(), item.event.toStdString(),
                                     item.sessionName.toStdString(), item.windowIndex, optionalText(item.agentState),
                                     item.node.toStdString(), p ? Json(p->adapter.toStdString()) : Json(nullptr),
                                     p ? Json(p->status.toStdString()) : Json(nullptr),
                                     p ? Json(p->actionable) : Json(nullptr), p ? optionalText(p->title) : Json(nullptr),
                                     p ? optionalText(p->summary) : Json(nullptr)}));
    Json entry{{"paneId", item.paneId.toStdString()},     {"source", item.source.toStdString()},
               {"event", item.event.toStdString()},       {"sessionName", item.sessionName.toStdString()},
               {"windowIndex", item.windowIndex},         {"agentState", optionalText(item.agentState)},
               {"node", item.node.toStdString()}};
    if (p) {
      entry["adapter"] = p->adapter.toStdString();
      entry["status"] = p->status.toStdString();
      entry["actionable"] = p->actionable;
      entry["title"] = optionalText(p->title);
      entry["summary"] = optionalText(p->summary);
    }
    rankedItems.push_back(std::move(entry));
    // An item without a pane stays among the recorded items but adds no id to the queue, so the
    // two lists can differ in length.
    if (!item.paneId.isEmpty()) queueIds << item.paneId;
  }
  const QString text = QString::fromStdString(signature.dump());
  // The stored text starts empty while an empty list dumps as "[]", so the first call records an
  // event even with no items. After that, equal texts stop here, before the preloads and the
  // recorder.
  if (text == attentionSignature_) return;
  attentionSignature_ = text;
  if (s_.hooks_.updatePreloads) s_.hooks_.updatePreloads();
  Json factors{{"count", items.size()}, {"items", std::move(rankedItems)}};
  s_.inputRouting().recordEvent(
      std::make_shared<StateAttentionEvent>(Clock::current().wallMicros(), queueIds, std::move(factors)));
}

bool TerminalFrameListeners::registerCurrentPane(const QString& reason) {
  const std::optional<PaneAddress> address = s_._currentPaneAddress();
  // The false tells registerInitialPane() that it has to wait for the cursor.
  if (!address) return false;
  s_.container_->read(currentPaneSetProvider).setSingle(*address, CurrentPaneSetSource::terminal);
  s_._recordCurrentNavigationLocation(reason);
  return true;
}

void TerminalFrameListeners::registerInitialPane() {
  if (registerCurrentPane(QStringLiteral("initial"))) return;
  ProviderContainer& c = *s_.container_;
  const MachineState* m = c.state(meshStateProvider).machine(s_.params_.connectionId);
  // The pane the cursor names now, if there is one, is the starting point, so that only a later
  // step from no pane to a pane counts as an appearance.
  std::optional<QString> first = m && m->cursor ? m->cursor->paneId : std::nullopt;
  providerSubs_.push_back(c.listen(meshStateProvider, [this, previous = first](const MeshState& mesh) mutable {
    const MachineState* machine = mesh.machine(s_.params_.connectionId);
    const std::optional<QString> pane = machine && machine->cursor ? machine->cursor->paneId : std::nullopt;
    // A cursor moving from one pane to another is no appearance. The subscription stays open, so a
    // cursor that loses its pane and gets one again registers once more.
    const bool appeared = !previous && pane;
    previous = pane;
    if (appeared && s_._refUsable()) registerCurrentPane(QStringLiteral("initial-listen"));
  }));
}

}  // namespace wendrake
