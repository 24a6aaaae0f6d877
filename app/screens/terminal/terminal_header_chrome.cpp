/*
 * Drives what surrounds the terminal's text: the breadcrumb header, the out-of-sync border, the
 * reconnecting strip and the briefing bubble. attach() creates the widgets and subscribes to the
 * providers; a change then runs either build(), which judges the display's freshness and publishes
 * the link state before it draws, or renderHeader() alone. The published link state comes back
 * through its own listener to the header. Writes to shared state and changes of the hoisted
 * header's visibility wait until after the frame, guarded by a token in case the chrome has gone
 * by then. Timers bring in what no event announces: an expired frame, a wait long enough for the
 * strip, and the end of the border's motion.
 */
#include "app/screens/terminal/terminal_header_chrome.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/components/briefing_overlay.h"
#include "app/components/link_control.h"
#include "app/components/themed.h"
#include "app/models/pane_state_projection.h"
#include "app/models/tree_pane_lookup.h"
#include "runtime/async/spawn.h"
#include "app/providers/theme_provider.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/link_state_provider.h"
#include "app/providers/network_status_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/providers/session_capabilities_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_chrome_seams.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_header_seams.h"
#include "app/screens/terminal/terminal_link_state.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/terminal/terminal_display_proof.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/async/microtask.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace terminal_header_chrome_detail {

const SessionState& chromeSessionOf(ProviderContainer& c) {
  return c.read(terminalPollingSessionPortProvider)->sessionState();
}

// The pane whose content is on screen, or else the one being waited for, so the header already
// names the target during a switch. An empty id counts as none.
std::optional<QString> shownPaneIdOf(const TerminalScreenState& s) {
  if (!s._paneContent) return std::nullopt;
  const PaneContentState& st = s._paneContent->state();
  if (const auto* showing = std::get_if<PaneShowing>(&st); showing && !showing->paneId.isEmpty()) {
    return showing->paneId;
  }
  std::optional<QString> awaited = s._paneContent->awaitingTargetPaneId();
  if (awaited && !awaited->isEmpty()) return awaited;
  return std::nullopt;
}

const TmuxPane* shownPaneOf(const MachineState* machine, const std::optional<QString>& shownPaneId) {
  const TmuxPane* pane = nullptr;
  if (machine && shownPaneId) pane = findPaneInTree(*machine, *shownPaneId);
  // A shown pane that is no longer in the tree falls back to the machine's active pane, so the
  // header can name a different pane than the id asked for. Without a machine the result is null.
  if (!pane && machine) pane = machine->activePane();
  return pane;
}

// The header's pane title: the label under the title rules of the pane's projection,
// in the primary language, one line.
PaneTitleLines headerPaneTitle(ProviderContainer& c, const QString& label, const PaneStateProjection& projection) {
  return resolvePaneTitleLines(paneTitleInputs(c, label, projection));
}

}  // namespace terminal_header_chrome_detail

PaneHeaderPlacement terminalHeaderPlacement(const TerminalScreenParams& params) {
  // An explicit placement wins over the one derived from the embedding.
  if (params.headerPlacement) return *params.headerPlacement;
  return params.embedded ? PaneHeaderPlacement::hoisted : PaneHeaderPlacement::inlineHeader;
}

// Gathers the header's texts from the machine's tree without touching any widget. Without a
// machine, connection name, unread count and a given pane label still come through.
BreadcrumbHeaderInputs breadcrumbHeaderInputsFor(const MachineState* machine, const std::optional<QString>& shownPaneId,
                                                 const QString& connectionName,
                                                 const std::optional<QString>& paneViewLabel, qsizetype unread) {
  BreadcrumbHeaderInputs in;
  in.connectionName = connectionName;
  in.unreadCount = unread;
  // Window and session start from the machine's own position and are replaced below when the shown
  // pane is found in the tree.
  const TmuxWindow* window = machine ? machine->activeWindow() : nullptr;
  in.sessionName = machine && machine->cursor ? machine->cursor->session : QString();
  const TmuxPane* pane = terminal_header_chrome_detail::shownPaneOf(machine, shownPaneId);
  // The header names where the shown pane is, also while the machine's cursor is on
  // another project.
  if (const TreePanePlace place = machine && pane ? findPanePlaceInTree(*machine, pane->id) : TreePanePlace{};
      place.session) {
    in.sessionName = place.session->name;
    window = place.window;
  }
  const PaneStateProjection* projection =
      machine && pane ? machine->hubData.briefings.find(pane->id) : nullptr;
  // A ready label from the pane view wins; otherwise one is worked out from the pane's command,
  // title and projection, with the window's and session's names to fall back on.
  if (paneViewLabel && !paneViewLabel->isEmpty()) {
    in.paneLabel = *paneViewLabel;
  } else {
    PanePrimaryLabelInputs labelIn;
    labelIn.paneState = projection;
    labelIn.fallbackWindow = window ? window->name : QString();
    labelIn.fallbackSession = in.sessionName;
    in.paneLabel = panePrimaryLabel(pane ? pane->currentCommand : std::nullopt, pane ? pane->title : std::nullopt, labelIn);
  }
  // A plain title for panes without a projection; renderHeader() replaces it under the title rules
  // when there is one.
  in.paneTitle.primary = in.paneLabel;
  if (projection) {
    in.paneTitle.emoji = projection->titleEmoji.value_or(QString()).trimmed();
    in.briefing = projection->summary.value_or(QString());
    in.briefingTappable = pane != nullptr;
    in.briefingView = BriefingView::resolve(projection);
  }
  return in;
}

TerminalHeaderChrome::TerminalHeaderChrome(TerminalScreenState& state) : state_(state) {}

TerminalHeaderChrome::~TerminalHeaderChrome() {
  // Ends the listeners first, so that none of them draws into a header being deleted.
  dispose();
  // The hoisted header lives in the host's window, not under the screen.
  if (hoistedHeader_) delete hoistedHeader_.data();
}

PaneHeaderPlacement TerminalHeaderChrome::_headerPlacement() const { return terminalHeaderPlacement(state_.params_); }

// Creates the header and wires its actions. The callbacks look up their seams when they are used,
// not now, so a seam set later takes effect, and one that is not set makes the action do nothing.
BreadcrumbHeader* TerminalHeaderChrome::makeHeader(QWidget* parent) {
  const TerminalHeaderSeams& seams = container_->read(terminalHeaderSeamsProvider);
  // Created without a parent, as the header's constructor receives it.
  QWidget* update = seams.makeUpdateButton ? seams.makeUpdateButton(nullptr) : nullptr;
  auto* header = new BreadcrumbHeader(parent, update);
  ProviderContainer* c = container_;
  TerminalScreenState* s = &state_;
  // A route of its own goes back to the page under it; a tile or a staged pane has
  // its host's ways instead.
  if (!s->params_.embedded) {
    header->onBack = [s] {
      if (Navigator* navigator = Navigator::of(&s->screen_)) navigator->back();
    };
    header->setBackShown(true);
  }
  header->onCompose = [c, s] {
    const auto& h = c->read(terminalChromeSeamsProvider);
    if (h.showInputDialog) h.showInputDialog(*s);
  };
  header->onRecentPages = [c, s](QWidget* anchor) {
    const auto& h = c->read(terminalHeaderSeamsProvider);
    if (h.showNavigationHistoryMenu) h.showNavigationHistoryMenu(*s, anchor);
  };
  header->onNewWork = [c, s] {
    const auto& h = c->read(terminalHeaderSeamsProvider);
    const MachineState* m = c->read(meshStateProvider).state().machine(s->params_.connectionId);
    if (h.showStartNewWork) h.showStartNewWork(&s->screen_, s->params_.connectionId, m ? m->currentTarget() : std::nullopt);
  };
  header->onBreadcrumb = [c, s] {
    const auto& h = c->read(terminalHeaderSeamsProvider);
    if (h.showSessionSelector) h.showSessionSelector(*s);
  };
  // The strip opens and closes the briefing bubble of the pane it shows.
  header->onBriefing = [this] {
    // The pane is worked out at the moment of the tap, because it may have changed since the
    // header was drawn.
    const std::optional<QString> shown = terminal_header_chrome_detail::shownPaneIdOf(state_);
    const MachineState* m = container_ ? container_->read(meshStateProvider).state().machine(state_.params_.connectionId)
                                       : nullptr;
    const TmuxPane* pane = terminal_header_chrome_detail::shownPaneOf(m, shown);
    // shownPaneOf() returns a pane only when there is a machine, so m can be used after this test.
    if (!pane || !state_.chromeSheets_) return;
    const PaneStateProjection* projection = m->hubData.briefings.find(pane->id);
    state_.chromeSheets_->_toggleBriefingOverlayForPane(pane->id, BriefingOverlay::shouldAutoShowBriefing(projection));
  };
  header->onBell = [c, header] {
    const auto& h = c->read(terminalHeaderSeamsProvider);
    if (h.showNeedsYou) h.showNeedsYou(header);
  };
  header->linkControl()->onPrimary = [c, s] {
    const auto& h = c->read(terminalHeaderSeamsProvider);
    if (h.linkPrimaryAction) h.linkPrimaryAction(*s);
  };
  header->linkControl()->onSecondary = [c, s] {
    const auto& h = c->read(terminalHeaderSeamsProvider);
    if (h.linkSecondaryAction) h.linkSecondaryAction(*s);
  };
  return header;
}

void TerminalHeaderChrome::attach(ProviderContainer& container) {
  // Has to come first: makeHeader() and the builds read their providers through it.
  container_ = &container;
  QWidget& screen = state_.screen_;
  const PaneHeaderPlacement placement = _headerPlacement();
  if (placement == PaneHeaderPlacement::inlineHeader) {
    // The inline header needs a vertical layout to sit on top of; without one the screen has no
    // header and renderHeader() returns early.
    if (auto* column = qobject_cast<QVBoxLayout*>(screen.layout())) {
      inlineHeader_ = makeHeader(&screen);
      column->insertWidget(0, inlineHeader_);
    }
  } else if (placement == PaneHeaderPlacement::hoisted && screen.window()) {
    hoistedHeader_ = makeHeader(screen.window());
    // Stays hidden until syncHoistedHeader() finds this pane focused.
    hoistedHeader_->hide();
  }
  if (state_.stage_) {
    // Border and strip are children of the stage, so they lie over the terminal's text and take no
    // room from it. They start hidden, and the builds decide when they show.
    border_ = new TerminalOutOfSyncBorder(state_.stage_);
    border_->hide();
    strip_ = new ReconnectingStrip(state_.stage_);
    strip_->setText(dlString(container, QStringLiteral("terminalReconnectingStrip"),
                             QStringLiteral("Reconnecting · showing last output")));
    strip_->onRetry = [this] { _retryFromStrip(); };
    strip_->hide();
  }

  // For changes that can affect the freshness of the display. Listeners whose data only appears in
  // the header call renderHeader() directly and spare the rest.
  auto rebuild = [this] {
    if (!disposed_ && state_.mounted()) build();
  };
  providerSubs_.push_back(container.listen(meshStateProvider, [rebuild](const MeshState&) { rebuild(); }));
  providerSubs_.push_back(container.listen(
      terminalPollingProvider,
      [this, rebuild, last = std::optional<TerminalDisplayProof>()](const TerminalPollingState& p) mutable {
        // Only a change of the proof rebuilds: most frames leave it as it was.
        const TerminalDisplayProof proof = TerminalDisplayProof::fromPolling(p);
        if (last && *last == proof) return;
        last = proof;
        rebuild();
      }));
  providerSubs_.push_back(container.listen(sessionCapabilitiesProvider, [rebuild](const SessionCapabilities&) { rebuild(); }));
  // build() publishes this very state, so a full build here would answer its own write.
  providerSubs_.push_back(container.listen(linkStateProvider, [this](const LinkState&) { renderHeader(); }));
  // The pane title follows the languages and the translations that arrive.
  providerSubs_.push_back(container.listen(localeTargetsProvider, [this](const LocaleTargets&) { renderHeader(); }));
  // The link control's pending count and cloud flag.
  providerSubs_.push_back(container.listen(operationJournalProvider, [this](const OperationJournalState&) { renderHeader(); }));
  providerSubs_.push_back(container.listen(daemonTopologyProvider, [this](const DaemonTopologyState&) { renderHeader(); }));
  providerSubs_.push_back(container.listen(activeTerminalProvider,
                                           [this](const std::shared_ptr<const ActiveTerminalHandle>&) { renderHeader(); }));
  if (std::shared_ptr<DaemonClient> client = container.read(daemonClientProvider)) {
    streamSubs_.push_back(client->connectionStateStream().listen([rebuild](const DaemonConnectionState&) { rebuild(); }));
  }
  streamSubs_.push_back(WindowMetrics::instance().changes().listen([rebuild](const WindowMetricsData&) { rebuild(); }));
}

DaemonConnectionState TerminalHeaderChrome::daemonLinkState() const {
  std::shared_ptr<DaemonClient> client = container_->read(daemonClientProvider);
  // No client counts as disconnected, so the display is judged as one without a live link.
  return client ? client->state() : DaemonConnectionState::disconnected;
}

void TerminalHeaderChrome::build() {
  // The flag stops a listener that fires during a build from starting a second one inside it.
  if (!container_ || disposed_ || building_) return;
  // The hoisted header follows the host's focus by itself, presented or not.
  syncHoistedHeader();
  // A screen that is not presented builds nothing and so publishes nothing.
  if (!state_.isPresentationActive()) return;
  building_ = true;
  ProviderContainer& c = *container_;
  // The steps below depend on their order: the verdict comes first, then the strip's window, which
  // may reset the motion flag, and only then the border, strip and header that draw from them.
  const SessionState& session = terminal_header_chrome_detail::chromeSessionOf(c);
  const TerminalPollingState& polling = c.read(terminalPollingProvider).state();
  const TerminalDisplayProof proof = TerminalDisplayProof::fromPolling(polling);
  const DaemonConnectionState link = daemonLinkState();
  displayReconnecting_ = terminalOutOfSyncBorderActiveFromProof(link, proof, session);
  _syncReconnectingStripWindow(displayReconnecting_);
  _armDisplayFreshnessExpiry(polling.lastFrameAt);
  _publishLinkState(link, proof, session);
  _syncOutOfSyncBorderAnimation(displayReconnecting_ && !WindowMetrics::instance().reducedMotion());
  renderStrip();
  renderHeader();
  building_ = false;
}

void TerminalHeaderChrome::_publishLinkState(DaemonConnectionState daemonLink, const TerminalDisplayProof& proof,
                                             const SessionState& session) {
  const SessionCapabilities& caps = container_->read(sessionCapabilitiesProvider);
  const TerminalDisplayHealth health = terminalDisplayHealthFromProof(daemonLink, proof, session);
  // The health of this display and the input and stream capabilities go in together, so a live
  // connection alone does not make the pane count as live.
  LinkState next = terminalPublishedLinkState(health, caps.input.state, caps.stream.state, state_.viewData().latency);
  // An ended pane is not live, however well the machine answers; nor is any pane
  // while the device has no network (the session recovers once it comes back).
  const std::optional<NetworkStatus>& network = container_->read(networkStatusProvider).state();
  if (state_._paneEnded() || network == NetworkStatus::offline) next.condition = LinkCondition::unavailable;
  LinkStateNotifier& notifier = container_->read(linkStateProvider);
  // Noted even when the value below turns out unchanged, since leaving the screen must put back
  // the start value in that case too.
  _publishedLinkStateNotifier = &notifier;
  if (notifier.state() == next) return;
  // Never written during a build: its watchers may be building now.
  state_._afterFrame([this, next, alive = alive_.token()] {
    if (!alive || !state_._refUsable() || !container_) return;
    container_->read(linkStateProvider).set(next);
  });
}

void TerminalHeaderChrome::_armDisplayFreshnessExpiry(const std::optional<QDateTime>& lastFrameAt) {
  // Stopped first, so that an expiry set for an older frame does not survive when the newer one
  // has none.
  _displayFreshnessTimer.stop();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis(), Qt::UTC);  // no time-zone lookup per paint
  const std::optional<Millis> remaining = displayFreshnessExpiry(lastFrameAt, now);
  if (!remaining) return;
  // A display that goes stale sends no event, so the timer has to ask. The slack puts the check
  // past the expiry instead of right on it, and build() then reads the newest frame time and arms
  // the timer again if needed.
  _displayFreshnessTimer.start(*remaining + kFreshnessExpirySlack, [this] {
    if (state_.mounted()) build();
  });
}

void TerminalHeaderChrome::_syncReconnectingStripWindow(bool reconnecting) {
  // Back in sync: all traces of the wait go, so the next one starts with its full delay and full
  // motion.
  if (!reconnecting) {
    _reconnectingStripTimer.stop();
    _outOfSyncMotionTimer.stop();
    _outOfSyncMotionSpent = false;
    _reconnectingSince.reset();
    _reconnectingStripVisible = false;
    return;
  }
  // Builds come often during a wait; only the first one starts the clocks, or the strip's delay
  // would begin again each time and might never end.
  if (_reconnectingSince) return;
  _reconnectingSince = Clock::current().wallMillis();
  _armOutOfSyncMotionLimit();
  _reconnectingStripTimer.start(kReconnectingStripDelay, [this] {
    // The wait may have ended, or the strip may be up already, by the time the delay is over.
    if (!state_._refUsable() || !_reconnectingSince || _reconnectingStripVisible) return;
    _reconnectingStripVisible = true;
    renderStrip();
  });
}

void TerminalHeaderChrome::_armOutOfSyncMotionLimit() {
  // Bounds the border's motion. At the limit the rebuild stills the border and lets the strip say
  // that the wait has stalled.
  _outOfSyncMotionTimer.start(kOutOfSyncMotionLimit, [this] {
    if (!state_._refUsable() || !_reconnectingSince) return;
    _outOfSyncMotionSpent = true;
    if (state_.mounted()) build();
  });
}

// The user asked to try again now: the wait moves again, for its bound, while it does.
void TerminalHeaderChrome::_retryFromStrip() {
  // A retry makes sense only during a wait. Start time and visibility of the strip are left alone,
  // so the strip stays in view and only its stalled text goes away.
  if (!state_._refUsable() || !_reconnectingSince) return;
  _outOfSyncMotionSpent = false;
  _armOutOfSyncMotionLimit();
  spawn(state_._retryDaemonTerminal(QStringLiteral("reconnecting-strip-retry")), "terminal.retry");
  // Draws the reset flag at once, without waiting for the retry to change any state.
  if (state_.mounted()) build();
}

void TerminalHeaderChrome::_syncOutOfSyncBorderAnimation(bool animate) {
  if (border_) {
    // Set on each build because no layout manages the overlay and the stage may have been resized.
    border_->setGeometry(border_->parentWidget()->rect());
    border_->setVisible(displayReconnecting_);
    // The overlay runs on the shared motion clock and keeps still by itself when
    // motion is to be reduced.
    border_->setActive(displayReconnecting_);
    // A failed setup waits for nothing until the user retries; any other wait moves
    // for a bounded time only.
    const SessionState& session = terminal_header_chrome_detail::chromeSessionOf(*container_);
    // A setup that ended in an error is not under way any more, so motion would promise progress
    // that is not coming.
    const bool waitingForNothing = !session.isSettingUp && session.setupError.has_value();
    border_->setMoving(!waitingForNothing && !_outOfSyncMotionSpent);
    if (displayReconnecting_) border_->raise();
  }
  // Takes in the reduced motion setting through the argument; the border itself gets only the
  // out-of-sync verdict.
  _outOfSyncBorderAnimating = animate && displayReconnecting_;
}

bool TerminalHeaderChrome::reconnectingStripShown() const {
  // The strip speaks of the last output, so it needs some text on screen. During a warm handoff it
  // stays away even if its delay is over.
  return displayReconnecting_ && _reconnectingStripVisible && !state_._warmHandoffActive &&
         !state_.viewData().content.trimmed().isEmpty();
}

void TerminalHeaderChrome::renderStrip() {
  if (!strip_) return;
  const bool shown = reconnectingStripShown();
  if (shown) {
    const QWidget* stage = strip_->parentWidget();
    // Leaves 3 pixels on each side: a stage 400 wide gives a strip of 394. A stage narrower than 6
    // gives a width of 0, not a negative one.
    strip_->setGeometry(3, 3, std::max(0, stage->width() - 6), strip_->sizeHint().height());
    strip_->raise();
    // Past its bound the wait will not end by itself soon: the strip says so and
    // offers to try again.
    if (_outOfSyncMotionSpent && container_) {
      strip_->setStalled(true,
                         dlString(*container_, QStringLiteral("terminalReconnectingStripStalled"),
                                  QStringLiteral("The machine is not answering · showing last output")),
                         dlString(*container_, QStringLiteral("commonRetry"), QStringLiteral("Retry")));
    } else {
      strip_->setStalled(false);
    }
  }
  strip_->setVisible(shown);
}

// Collects the header's inputs anew from the providers on each call and hands them over only if
// they differ. It also places the briefing bubble, since header and bubble must agree on whether
// it is open.
void TerminalHeaderChrome::renderHeader() {
  BreadcrumbHeader* header = inlineHeader_ ? inlineHeader_.data() : hoistedHeader_.data();
  if (!header || !container_ || disposed_) return;
  ProviderContainer& c = *container_;
  const QString& conn = state_.params_.connectionId;
  const MeshState& mesh = c.read(meshStateProvider).state();
  const MachineState* machine = mesh.machine(conn);
  const std::optional<QString> shown = terminal_header_chrome_detail::shownPaneIdOf(state_);
  std::optional<QString> viewLabel;
  // The label belongs to the shown pane when there is one, and to the machine's current target
  // otherwise.
  const std::optional<QString> labelPane = shown ? shown : (machine ? machine->currentTarget() : std::nullopt);
  if (labelPane) viewLabel = c.read(paneViewProvider(PaneRef{conn, *labelPane})).primaryLabel;
  const std::optional<Connection> saved = c.read(connectionsProvider).getById(conn);
  BreadcrumbHeaderInputs in =
      breadcrumbHeaderInputsFor(machine, shown, saved ? saved->name : QString(), viewLabel, mesh.unreadPaneCount());
  const TmuxPane* pane = terminal_header_chrome_detail::shownPaneOf(machine, shown);
  if (const PaneStateProjection* projection = machine && pane ? machine->hubData.briefings.find(pane->id) : nullptr)
  {
    in.paneTitle = terminal_header_chrome_detail::headerPaneTitle(c, in.paneLabel, *projection);
    // Translations arrive later; the translation store is only woken for a language it serves.
    if (!listensToTranslations_ && c.read(localeTargetsProvider).primary.contentTranslatable()) {
      // Keeps later renders from subscribing again. It stays set when the language changes, and so
      // does the subscription.
      listensToTranslations_ = true;
      providerSubs_.push_back(c.listen(dynamicL10nProvider, [this](const int&) { renderHeader(); }));
    }
  }
  in.link.state = c.read(linkStateProvider).state();
  const std::shared_ptr<const ActiveTerminalHandle> active = c.state(activeTerminalProvider);
  // The link control describes the connection of the active terminal, which need not be this
  // screen's own. Without an active terminal it gets neither connection nor machine.
  const std::optional<QString> activeConnection = active ? std::optional<QString>(active->connectionId) : std::nullopt;
  const LinkControlSegments segments =
      linkControlSegments(activeConnection, activeConnection ? mesh.machine(*activeConnection) : nullptr,
                          c.state(operationJournalProvider), c.read(daemonTopologyProvider));
  in.link.pendingOperations = segments.pending;
  in.link.viaCloudUnexpectedly = segments.viaCloud;
  // The bubble: open by itself for fresh work until dismissed, or when asked for.
  bool bubble = false;
  // A pane here implies a machine, so the projection can be looked up below without a second test.
  if (pane && in.briefingView.freshness != BriefingFreshness::empty && state_.chromeSheets_) {
    const PaneStateProjection* projection = machine->hubData.briefings.find(pane->id);
    bubble = state_.chromeSheets_->_briefingOverlayOpen(pane->id, BriefingOverlay::shouldAutoShowBriefing(projection));
  }
  in.briefingExpanded = bubble;
  // Bubble and header take the same answer, so the strip cannot look expanded while the bubble is
  // closed. No view hides the bubble.
  _renderBriefingOverlay(bubble ? std::optional<BriefingView>(in.briefingView) : std::nullopt,
                         pane ? pane->id : QString());
  // Equal inputs are not set again, as many listeners lead here for changes the header does not
  // show.
  if (!(in == header->inputs())) header->setInputs(in);
  // Composing needs a live pane that can take input: the button goes once the pane has ended,
  // while the input sheet is open, or while a desktop takeover blocks it.
  header->setComposeShown(state_._composeInHeader() && !state_._paneEnded() && !state_._terminalInputSheetOpen &&
                          !state_._isCurrentPaneDesktopTakeoverBlocked());
}

BriefingOverlay* TerminalHeaderChrome::briefingOverlay() const { return briefingOverlay_; }

void TerminalHeaderChrome::_renderBriefingOverlay(const std::optional<BriefingView>& view, const QString& paneId) {
  QWidget* stage = state_.stage_;
  if (!stage) return;
  if (!view) {
    // Only hidden, so the next briefing reuses the same widget.
    if (briefingOverlay_) briefingOverlay_->hide();
    return;
  }
  if (!briefingOverlay_) briefingOverlay_ = new BriefingOverlay(*view, {}, stage);
  TerminalScreenState* s = &state_;
  const QString pane = paneId;
  // A tap anywhere on the bubble dismisses it for this pane.
  briefingOverlay_->setOnTap([s, pane] {
    if (s->chromeSheets_) s->chromeSheets_->_dismissBriefingOverlayForPane(pane);
  });
  briefingOverlay_->setView(*view);
  applyThemeToTree(briefingOverlay_, container_->read(appThemeProvider));
  // Keeps 8 pixels free on each side up to the maximum width: a stage 300 wide gives 284 if the
  // maximum allows it. The height is asked for after the view and theme are set, as both can
  // change it.
  const int width = std::min(kBriefingOverlayMaxWidth, std::max(0, stage->width() - 16));
  briefingOverlay_->setGeometry(8, 2, width, briefingOverlay_->heightForWidth(width));
  briefingOverlay_->show();
  briefingOverlay_->raise();
}

void TerminalHeaderChrome::syncHoistedHeader() {
  if (!hoistedHeader_) return;
  // The host's own answer comes first, then the wall's seam; with neither the pane counts as not
  // focused and the header stays hidden.
  std::optional<bool> focused = state_.readHostFocusedPane();
  if (!focused) {
    const auto& seams = container_->read(terminalHeaderSeamsProvider);
    focused = seams.isWallFocusedPane ? seams.isWallFocusedPane(state_) : false;
  }
  const bool show = *focused;
  // The portal's visibility changes after the frame, as the host lays out now.
  state_._afterFrame([this, show, alive = alive_.token()] {
    if (!alive || !state_.mounted() || !hoistedHeader_) return;
    // Geometry is set only on the way from hidden to shown; a header that is already visible is
    // left as it is.
    if (show == hoistedHeader_->isVisible()) return;
    if (show) {
      QWidget* host = hoistedHeader_->parentWidget();
      hoistedHeader_->setGeometry(0, 0, host ? host->width() : hoistedHeader_->width(), kBreadcrumbHeaderHeight);
      hoistedHeader_->raise();
    }
    hoistedHeader_->setVisible(show);
  });
}

void TerminalHeaderChrome::onPresentationLeave() {
  // Comes before the early return, as the hoisted header has to follow the focus even if this
  // screen published nothing.
  syncHoistedHeader();
  if (!_publishedLinkStateNotifier) return;
  // Cleared at once, so that the closing of the screen does not schedule a second reset.
  _publishedLinkStateNotifier = nullptr;
  // Reset after the frame; the container outlives the microtask of a closing screen.
  ProviderContainer* c = container_;
  state_._afterFrame([c, alive = alive_.token()] {
    // The start value replaces what this pane published, so a screen that is no longer presented
    // does not keep describing the link.
    if (alive && c) c->read(linkStateProvider).set(LinkState{});
  });
}

void TerminalHeaderChrome::dispose() {
  // The destructor calls this again after an explicit disposal; the second call does nothing.
  if (disposed_) return;
  disposed_ = true;
  if (_publishedLinkStateNotifier && container_) {
    // A closing screen that wrote the link state puts the start value back; a
    // microtask runs before the container of a closing scope goes.
    _publishedLinkStateNotifier = nullptr;
    ProviderContainer* c = container_;
    // Captures the container and not this object, which may be gone when the microtask runs. For
    // the same reason it does not go through _afterFrame() and its token, which would cancel the
    // reset.
    scheduleMicrotask([c] { c->read(linkStateProvider).set(LinkState{}); });
  }
  _reconnectingStripTimer.stop();
  _displayFreshnessTimer.stop();
  if (border_) border_->setActive(false);
  // Ended here and not left to the members' destruction, because the callbacks reach widgets and
  // state through this object.
  providerSubs_.clear();
  streamSubs_.clear();
}

}  // namespace wendrake
