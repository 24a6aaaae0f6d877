// The context rows: the rail's registrations over the manifest, the chips they
// build, the narration and assets buttons, the connection activity log, and the
// briefing dismissals.
#include <cmath>

#include <QColor>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/activity_log_sheet.h"
#include "app/components/chip_flow.h"
#include "app/components/files_button.h"
#include "app/components/terminal_chrome_chip.h"
#include "app/components/glyph.h"
#include "app/components/project_plugins/extension_discovery_notice.h"
#include "app/components/project_plugins/plugin_terminal_chips.h"
#include "app/models/mesh_state.h"
#include "app/providers/asset_suggestions_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/hub_commands_provider.h"
#include "app/providers/l10n_source.h"
#include "app/providers/launcher_keepout_provider.h"
#include "app/services/diagnostics/layout_jitter_log.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_asset_ledger_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/session_capabilities_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/upload_providers.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/terminal/components/terminal_context_rows.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "runtime/async/microtask.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_image_strip_binding.h"
#include "app/screens/terminal/terminal_narration.h"
#include "app/screens/terminal/terminal_operation_queue.h"
#include "app/screens/terminal/terminal_screen_chrome.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/activity/activity_event.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/extensions/rail_registry.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/session/session_service.h"
#include "app/services/tmux/tmux_commands.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace terminal_rail_detail {

// Drawn glyphs rather than Unicode symbols: most of those have no glyph in the
// fonts a desktop ships with and render as empty boxes.
Glyph chipGlyph(ContextChipIcon icon) {
  switch (icon) {
    case ContextChipIcon::swap: return Glyph::swap;
    case ContextChipIcon::sync: return Glyph::sync;
    case ContextChipIcon::keyboardHide: return Glyph::keyboardHide;
    case ContextChipIcon::noSignal: return Glyph::signalOff;
    case ContextChipIcon::hourglass: return Glyph::hourglass;
    case ContextChipIcon::zoomIn: return Glyph::zoomIn;
    case ContextChipIcon::quote: return Glyph::quote;
    case ContextChipIcon::attachment: return Glyph::attachment;
    case ContextChipIcon::files: return Glyph::folder;
    case ContextChipIcon::speak: return Glyph::speaker;
    case ContextChipIcon::select: return Glyph::textSelect;
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so the
  // compiler can warn when an icon is added without a glyph.
  return Glyph::none;
}

// The callable and the strings are taken by value, so they live in the coroutine's frame while it
// is suspended. The commit's bool result is dropped, which makes the task fit for spawn.
QCoro::Task<void> commitAndForget(
    std::function<QCoro::Task<bool>(TerminalScreenState&, QString, QString, std::optional<QString>)> commit,
    TerminalScreenState& s, QString text, QString paneKey, std::optional<QString> target) {
  auto committing = commit(s, std::move(text), std::move(paneKey), std::move(target));
  co_await std::move(committing);
}

// The builders of the rail, by qualified id.
struct TerminalRailRecord {
  // Must equal the qualified id of a manifest entry letter for letter; _railRegistry pairs the two
  // by comparing text.
  const char* qualifiedId;
  RailContribution contribution;
};

}  // namespace terminal_rail_detail

using terminal_rail_detail::TerminalRailRecord;

TerminalChromeSheets::TerminalChromeSheets(TerminalScreenState& state)
    : s_(state), queue_(std::make_unique<TerminalOperationQueue>(state)) {}

// Defined here, where the types held by unique_ptr are complete; deleting them needs their full
// definition.
TerminalChromeSheets::~TerminalChromeSheets() = default;

// Requires a container. Code that may run without one, such as _chip and _buildContextRows, tests
// s_.container_ first.
ProviderContainer& TerminalChromeSheets::c() const { return *s_.container_; }

void TerminalChromeSheets::_showOperationQueueSheet(bool allConnectionOperations) {
  queue_->_showOperationQueueSheet(allConnectionOperations);
}

const TerminalChromeSeams& TerminalChromeSheets::seams() const { return c().read(terminalChromeSeamsProvider); }

// Puts the rows at the top of the column, subscribes to what can change them, sets up the pop
// guard and the plugin notice, and builds the rail last. Most listeners merely ask for a rebuild
// through scheduleContextRows; the values are read afresh when it runs. The subscriptions are held
// in subs_ until dispose.
void TerminalChromeSheets::mount(QBoxLayout& column) {
  rows_ = new QWidget(&s_.screen_);
  rows_->setObjectName(QStringLiteral("terminal-context-rows"));
  auto* rowsColumn = new QVBoxLayout(rows_);
  rowsColumn->setContentsMargins(4, 2, 4, 2);
  rowsColumn->setSpacing(0);
  column.insertWidget(0, rows_);
  railRow_ = new GracefulContextRow(nullptr, rows_);
  rowsColumn->addWidget(railRow_);
  images_ = std::make_unique<TerminalImageStripBinding>(s_, *rowsColumn);
  keepout_ = &c().read(launcherKeepoutProvider);
  attachQuindleBanner(&s_.screen_, c());
  // A change of the rows' size is logged and passed on to the launcher keep-out, which also moves
  // the plugin notice.
  new MeasuredSize(rows_, [this](QSizeF size) {
    LayoutJitterLog::instance().note(QStringLiteral("term.ctxrows"), QString::number(size.height(), 'f', 1));
    _reportLauncherKeepout();
  });
  // The new value is ignored on purpose, since captureRailInputs reads every source again at build
  // time.
  auto again = [this](const auto&) { scheduleContextRows(); };
  subs_.push_back(c().listen(sessionCapabilitiesProvider, again));
  // The fleet state changes with every machine and pane; the rail is built again only
  // when what it shows of this machine changed.
  railMachineView_ = _railMachineView();
  subs_.push_back(c().listen(meshStateProvider, [this](const auto&) {
    auto view = _railMachineView();
    // The comparison is by value. A pane that changes on another machine leaves the view equal and
    // stops here, without a rebuild.
    if (view == railMachineView_) return;
    railMachineView_ = std::move(view);
    scheduleContextRows();
  }));
  subs_.push_back(c().listen(settingsProvider, again));
  // The assets button's count, and the ranking a grown ledger may ask for.
  subs_.push_back(c().listen(paneAssetLedgerProvider, again));
  subs_.push_back(c().listen(assetSuggestionsProvider, again));
  // An embedded screen without a host's word is presented while the wall focuses its pane.
  subs_.push_back(c().listen(workspaceProvider, [this, alive = alive_.token()](const WorkspaceStores&) {
    if (alive && s_.params_.embedded && !s_.params_.hostFocused && s_._refUsable()) s_.syncPresentation();
  }));
  // A switch changed here, on another device or by the account's sync.
  subs_.push_back(c().listen(extensionTogglesProvider, again));
  if (s_.hooks_.listenSession) subs_.push_back(s_.hooks_.listenSession(c(), again));
  subs_.push_back(c().listen(paneUploadIntentProvider, [this](const std::optional<PaneUploadIntent>& intent) {
    if (intent) _onPaneUploadIntent(*intent);
  }));
  // A request for this pane may have been posted while the pane was being opened,
  // before this screen listened: take it once the screen is presented.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (!alive) return;
    // A request that names no pane is left alone here and in the session listener below; only the
    // provider's own listener above passes such a request on.
    if (const std::optional<PaneUploadIntent>& pending = c().state(paneUploadIntentProvider); pending && pending->paneId)
      _onPaneUploadIntent(*pending);
  });
  // The pane it names may attach, or the screen come forward, only after that: the
  // request waits for the session to settle on it.
  if (s_.hooks_.listenSession) {
    // A second session listener next to the rebuilding one: each session change offers the request
    // that is still pending to the screen again.
    subs_.push_back(s_.hooks_.listenSession(c(), [this, alive = alive_.token()](const SessionState&) {
      if (!alive) return;
      if (const std::optional<PaneUploadIntent>& pending = c().state(paneUploadIntentProvider); pending && pending->paneId)
        _onPaneUploadIntent(*pending);
    }));
  }
  // The page refuses to be popped while an upload surface or a native picker is up.
  if (Navigator* nav = Navigator::of(&s_.screen_)) {
    // The guard may run after this object or the navigator is gone. The token covers the first,
    // the QPointer the second, and with nothing left to guard the pop is allowed.
    nav->setPopGuard(&s_.screen_, [this, alive = alive_.token(), navigator = QPointer<Navigator>(nav)]() -> QCoro::Task<bool> {
      if (!alive) co_return true;
      const bool allowed = !_uploadSurfaceGuardActive();
      // The navigator pops right after an allowing guard, while the page is on top.
      if (!allowed) {
        _handleTerminalPop(false);
      } else if (navigator && navigator->isCurrent(&s_.screen_)) {
        // When the pop is allowed but another page is on top, nothing is reported, because this
        // screen is not the one about to go.
        _handleTerminalPop(true);
      }
      co_return allowed;
    });
  }
  // Plugins that reported for this project introduce themselves once, over the terminal
  // and below its header and context rows, which stay usable while it shows; in a short
  // window it moves up over those rather than cover the terminal's last rows. Once the
  // user closes it the pane takes the keyboard back.
  notice_ = new ExtensionDiscoveryNotice(
      c(),
      [screen = &s_.screen_, container = &c()](std::optional<QString> pluginId) {
        // Navigator and page builder are looked up at the tap. If either is missing the tap does
        // nothing.
        Navigator* nav = Navigator::of(screen);
        const auto& build = container->read(extensionsScreenProvider);
        if (nav && build) (void)nav->push(build(std::move(pluginId)), QStringLiteral("extensions"));
      },
      &s_.screen_);
  // Both limits are given as functions, so each placement uses the present size of the header, the
  // rows and the stage.
  notice_->setKeepOutTop([this] { return _headerBottom(); });
  notice_->setKeepClearBottom([this] { return _leastRowsBand(); });
  if (s_.stage_) {
    // The band kept clear at the bottom depends on the stage's height, so the notice is placed
    // again when the stage is resized.
    new MeasuredSize(s_.stage_->surface(), [this, alive = alive_.token()](QSizeF) {
      if (alive && notice_) notice_->place();
    });
  }
  notice_->setOnDismissed([this, alive = alive_.token()] {
    if (alive && s_.mounted()) s_._takeKeyboardFocus();
  });
  // The first build runs directly instead of waiting for a frame, so the rail exists when mount
  // returns.
  _buildContextRows();
}

// The lower edge of the header and context rows in screen coordinates, whichever reaches further
// down. A header ending at 48 and rows ending at 78 give 78; with neither visible the result is 0.
int TerminalChromeSheets::_headerBottom() const {
  int bottom = 0;
  for (QWidget* w : {static_cast<QWidget*>(measuredHeader_.data()), static_cast<QWidget*>(rows_.data())}) {
    // mapTo requires the screen to be an ancestor of the widget, hence the last test. A hidden
    // widget takes no room and is left out.
    if (w && w->isVisible() && s_.screen_.isAncestorOf(w)) {
      bottom = std::max(bottom, w->mapTo(&s_.screen_, QPoint(0, w->height())).y());
    }
  }
  return bottom;
}

// The height, measured up from the screen's bottom edge, that the notice leaves clear so that the
// last terminal rows stay readable. Without a visible stage surface inside the screen it is 0.
int TerminalChromeSheets::_leastRowsBand() const {
  // The rows a terminal is fitted to at the least; in a short window they are all it has.
  constexpr int kLeastRows = 5;
  QWidget* surface = s_.stage_ ? s_.stage_->surface() : nullptr;
  if (!surface || !surface->isVisible() || !s_.screen_.isAncestorOf(surface)) return 0;
  const int bottom = surface->mapTo(&s_.screen_, QPoint(0, surface->height())).y();
  // At a row height of 17.5, five rows take 87.5, rounded up to 88. A surface lower than that
  // counts with its whole height.
  const int rows = std::min(surface->height(), static_cast<int>(std::ceil(kLeastRows * s_._rowHeightForFit())));
  // In a screen 600 high whose surface ends at 560, a band of 88 starts at 472, so 128 is kept
  // clear. This includes whatever lies below the surface.
  return std::max(0, s_.screen_.height() - (bottom - rows));
}

// Runs on each size change of the rows or the header. It does nothing before mount has set the
// keep-out and after dispose has cleared it.
void TerminalChromeSheets::_reportLauncherKeepout() {
  if (!keepout_ || !rows_) return;
  QWidget* header = s_.headerChrome_ ? s_.headerChrome_->inlineHeader() : nullptr;
  // The inline header can appear or be replaced after mount, so each new one gets its own size
  // watcher. It is remembered before the watcher is created, so a callback that comes back here
  // finds it known and adds no second one.
  if (header && header != measuredHeader_) {
    measuredHeader_ = header;
    new MeasuredSize(header, [this](QSizeF size) {
      LayoutJitterLog::instance().note(QStringLiteral("term.header"), QString::number(size.height(), 'f', 1));
      _reportLauncherKeepout();
    });
  }
  // Placed ahead of the early return below, so the notice is positioned even when the heights have
  // not changed.
  if (notice_) notice_->place();
  const double headerHeight = measuredHeader_ && measuredHeader_->isVisible() ? measuredHeader_->height() : 0;
  const double rowsHeight = rows_->isVisible() ? rows_->height() : 0;
  // Both heights must be unchanged to skip the report. Widget heights are whole pixels, so half a
  // pixel separates a real change from none; a hidden part counts as 0.
  if (std::abs(headerHeight - reportedHeaderHeight_) < 0.5 && std::abs(rowsHeight - reportedRowsHeight_) < 0.5) return;
  reportedHeaderHeight_ = headerHeight;
  reportedRowsHeight_ = rowsHeight;
  keepout_->reportTop(this, headerHeight + rowsHeight);
}

void TerminalChromeSheets::dispose() {
  // A newer terminal screen that took the keep-out over keeps it.
  if (keepout_) keepout_->release(this);
  // With the pointer null, a late size callback returns at once and cannot claim the keep-out
  // again.
  keepout_ = nullptr;
  subs_.clear();
  images_.reset();
  _disposeUploadSurfaceGuard();
  _reopenInputTimer.reset();
}

// Merges requests: the first one sets the flag and books a build after the frame, and further ones
// return until that build is due. Three providers changing within one frame cost one rebuild.
void TerminalChromeSheets::scheduleContextRows() {
  if (rowsScheduled_ || !s_.mounted()) return;
  rowsScheduled_ = true;
  s_._afterFrame([this, alive = alive_.token()] {
    if (!alive) return;
    // Cleared before the build, so a change raised during the build can book another one. It is
    // cleared as well when the screen is no longer mounted and nothing is built.
    rowsScheduled_ = false;
    if (s_.mounted()) _buildContextRows();
  });
}

// Takes one snapshot of all that the rail depends on. The builders and tests in _railRegistry work
// on copies of it, so one rail does not mix values from different moments.
TerminalRailInputs TerminalChromeSheets::captureRailInputs() const {
  TerminalRailInputs in;
  ProviderContainer& container = c();
  in.session = container.read(terminalPollingSessionPortProvider)->sessionState();
  in.capabilities = container.read(sessionCapabilitiesProvider);
  if (const MachineState* m = container.state(meshStateProvider).machine(s_.params_.connectionId)) {
    in.cursorPaneId = m->currentTarget();
  }
  // Without a cursor pane the prompts stay empty, which also hides the prompts chip.
  if (in.cursorPaneId && !in.cursorPaneId->isEmpty()) {
    in.prompts = container.read(paneAgentPromptsProvider(PaneRef{s_.params_.connectionId, *in.cursorPaneId}));
  }
  in.textSelectionActive = s_._terminalMode == TerminalMode::scroll;
  if (seams().downloadTasks) in.downloadTasks = seams().downloadTasks();
  in.zoomScale = s_._zoomScale;
  in.showConnectionActivity = container.state(settingsProvider).showConnectionActivity;
  // The lock chip needs both the connection activity setting and the screen's own condition.
  in.desktopControlChip = in.showConnectionActivity && s_._shouldShowDaemonLeaseChip();
  in.pluginContext = _pluginRailContext();
  if (s_._paneContent) {
    in.awaitingContent = s_._paneContent->isAwaiting();
    // Only the awaiting state carries the preview flag; in any other state the input keeps its
    // default.
    if (const auto* awaiting = std::get_if<PaneAwaiting>(&s_._paneContent->state()))
      in.awaitingPreviewShown = awaiting->previewShown;
  }
  return in;
}

// Holds what the rail takes from the mesh state: the cursor pane and the plugin context. If
// captureRailInputs comes to read more of the mesh, this must grow with it, or the listener in
// mount will miss those changes.
std::pair<std::optional<QString>, std::optional<PluginRailContext>> TerminalChromeSheets::_railMachineView() const {
  std::optional<QString> cursor;
  if (const MachineState* m = c().state(meshStateProvider).machine(s_.params_.connectionId)) cursor = m->currentTarget();
  return {cursor, _pluginRailContext()};
}

// Needs a node for the connection, an active pane and a path that is not empty; if one is missing,
// both plugin entries are unavailable. The active pane is used here, while the prompts and assets
// follow the machine's current target.
std::optional<PluginRailContext> TerminalChromeSheets::_pluginRailContext() const {
  ProviderContainer& container = c();
  const std::optional<QString> node = container.read(paneKeyResolverProvider).nodeForConnection(s_.params_.connectionId);
  if (!node) return std::nullopt;
  const MachineState* m = container.state(meshStateProvider).machine(s_.params_.connectionId);
  const TmuxPane* pane = m ? m->activePane() : nullptr;
  if (!pane || !pane->currentPath || pane->currentPath->isEmpty()) return std::nullopt;
  return PluginRailContext{*pane->currentPath, *node, pane->id};
}

// Joins two lists by qualified id: the records below know how to build and when to show an entry,
// and the manifest sets its placement, platforms and order. The sequence of the records has no
// effect on the rail.
RailRegistry TerminalChromeSheets::_railRegistry(const TerminalRailInputs& in) {
  const TerminalChromeSeams& hooks = seams();
  auto always = [] { return true; };
  TerminalScreenState* s = &s_;
  // Computed once and shared by test and builder, so the two cannot disagree about whether there
  // is a chip.
  const std::optional<ContextChipSpec> connectivity =
      connectivityChipSpec(in.session, in.capabilities, in.awaitingContent, in.awaitingPreviewShown);
  const std::optional<QString> transfers = transfersLabel(in.downloadTasks);
  const std::vector<TerminalRailRecord> records{
      {"wendrake.terminal/work_item_lock",
       {[this, s, hooks] {
          return hooks.desktopControlChip ? hooks.desktopControlChip(*s, [this] { _openTransportLog(); }) : nullptr;
        },
        [in] { return in.desktopControlChip; }, always}},
      {"wendrake.files/button",
       {[this, s, hooks]() -> QWidget* {
          auto tap = [s, hooks] {
            if (hooks.handleFiles) hooks.handleFiles(*s, std::nullopt);
          };
          // FilesButton needs the container and its theme, so without a container a plain chip
          // takes its place, under the same object name.
          if (!s_.container_) return _chip({ContextChipIcon::files, {}, 0, QStringLiteral("Files")}, tap, QStringLiteral("rail-files"));
          const ThemeData& theme = s_.container_->read(appThemeProvider);
          auto* button = new FilesButton(*s_.container_, tap, withOpacity(theme.colors.onSurface, 0.6));
          button->setObjectName(QStringLiteral("rail-files"));
          return static_cast<QWidget*>(button);
        },
        always, always}},
      {"wendrake.narration/speak_pane", {[this] { return _speakRailButton(); }, always, always}},
      {"wendrake.terminal/text_selection",
       {[this, s, hooks, in] {
          TerminalChromeChip* chip = makeTextSelectionToggle(in.textSelectionActive, [s, hooks] {
            if (hooks.toggleTextSelectionMode) hooks.toggleTextSelectionMode(*s);
          });
          chip->setObjectName(QStringLiteral("rail-text-selection"));
          chip->applyTheme(s_.container_ ? s_.container_->read(appThemeProvider) : AppTheme::dark());
          return static_cast<QWidget*>(chip);
        },
        always, always}},
      {"wendrake.assets/ledger", {[this, in] { return _buildAssetsRailButton(in.cursorPaneId); }, always, always}},
      {"wendrake.plugins/terminal_chips",
       {[this, s, hooks, in]() -> QWidget* {
          if (!hooks.pluginChips || !in.pluginContext) return nullptr;
          auto destination = [s, hooks](const QString& kind, const QString& target) {
            if (kind != QStringLiteral("files") || !hooks.handleFiles) return;
            // "git" and "recent" open their own tabs; any other target opens the server tab.
            // Destinations of a kind other than "files" are ignored above.
            const FilesTab tab = target == QStringLiteral("git")      ? FilesTab::git
                                 : target == QStringLiteral("recent") ? FilesTab::recent
                                                                      : FilesTab::server;
            hooks.handleFiles(*s, tab);
          };
          // The last argument lets the chips ask for a new rail. It goes through
          // scheduleContextRows, so the rail is not replaced in the middle of the chip's own
          // handler.
          std::vector<QWidget*> chips =
              hooks.pluginChips(*in.pluginContext, destination, rows_, [this] { scheduleContextRows(); });
          if (chips.empty()) return nullptr;
          // One entry of the rail whose chips flow with the others.
          auto* group = new RailChipGroup(QList<QWidget*>(chips.begin(), chips.end()));
          group->setObjectName(QStringLiteral("rail-plugin-chips"));
          return static_cast<QWidget*>(group);
        },
        [in] { return in.pluginContext.has_value(); }, always}},
      {"wendrake.plugins/terminal_actions",
       {[hooks, in]() -> QWidget* {
          if (!hooks.pluginActionStrip || !in.pluginContext) return nullptr;
          return hooks.pluginActionStrip(*in.pluginContext, QStringLiteral("terminal.context.actions"));
        },
        [in] { return in.pluginContext.has_value(); }, always}},
      {"wendrake.terminal/connectivity",
       {[this, connectivity]() -> QWidget* {
          // The availability test already covers this case; the check keeps the dereference below
          // valid if the builder is called without it.
          if (!connectivity) return nullptr;
          return _chip(*connectivity, [this] { _openTransportLog(); }, QStringLiteral("rail-connectivity"));
        },
        [connectivity] { return connectivity.has_value(); }, [in] { return in.showConnectionActivity; }}},
      {"wendrake.terminal/zoom",
       {[this, in] {
          // The tap handler is empty: this chip only shows the value.
          return _chip({ContextChipIcon::zoomIn, zoomLabel(in.zoomScale), 0, {}}, {}, QStringLiteral("rail-zoom"));
        },
        [in] { return in.zoomScale != 1.0; }, always}},
      {"wendrake.terminal/recent_prompts",
       {[this, s, hooks, in] {
          // Shows the full number of prompts, while the sheet stops at its limit: with 55 prompts
          // the chip reads 55 and the sheet lists 40. The tap passes on the captured list, so the
          // sheet matches the chip even if newer prompts have arrived.
          return _chip({ContextChipIcon::quote, QString::number(in.prompts.size()), 0,
                        QStringLiteral("Recent user prompts")},
                       [s, hooks, prompts = in.prompts] {
                         if (hooks.showRecentPromptSheet) hooks.showRecentPromptSheet(*s, prompts);
                       },
                       QStringLiteral("rail-recent-prompts"));
        },
        [in] { return !in.prompts.isEmpty(); }, always}},
      {"wendrake.files/transfers",
       {[this, s, hooks, transfers]() -> QWidget* {
          if (!transfers) return nullptr;
          return _chip({ContextChipIcon::sync, *transfers, 0, {}},
                       [s, hooks] {
                         if (hooks.handleFiles) hooks.handleFiles(*s, std::nullopt);
                       },
                       QStringLiteral("rail-transfers"));
        },
        [transfers] { return transfers.has_value(); }, always}},
  };
  const ExtensionTogglesNotifier& toggles = c().read(extensionTogglesProvider);
  // A copy, so the tests see the switches as they were at this build. A later change comes in
  // through the listener in mount, which builds a new registry.
  const ExtensionToggles switches = toggles.state();
  std::vector<RailRegistration> registrations;
  // The manifest decides what can appear: a record it does not list is left out, and an entry
  // without a record is skipped.
  for (const TerminalRailEntry& entry : terminalRailManifest()) {
    const QString q = entry.id.qualified();
    const TerminalRailRecord* record = nullptr;
    for (const TerminalRailRecord& r : records)
      if (q == QLatin1String(r.qualifiedId)) record = &r;
    if (!record) continue;
    // Copied out of the record, which lives only as long as this function. An entry is enabled
    // when its switch is not off and its own test agrees; a missing test counts as agreement.
    std::function<bool()> ownEnabled = record->contribution.isEnabled;
    const ContributionId id = entry.id;
    registrations.push_back(RailRegistration{
        entry.id, entry.placement, entry.platforms, entry.order, record->contribution.build,
        record->contribution.isAvailable,
        [switches, id, ownEnabled] { return !switches.isDisabled(id) && (!ownEnabled || ownEnabled()); }});
  }
  return RailRegistry(std::move(registrations));
}

QWidget* TerminalChromeSheets::_chip(const ContextChipSpec& spec, std::function<void()> onTap,
                                     const QString& objectName) {
  // An accent of 0 becomes no colour at all, which leaves the chip in its neutral tone.
  const std::optional<QColor> color =
      spec.accent ? std::optional<QColor>(QColor::fromRgba(spec.accent)) : std::nullopt;
  TerminalChromeChip* chip =
      makeContextChip(terminal_rail_detail::chipGlyph(spec.icon), spec.label, color, std::move(onTap), spec.tooltip);
  chip->setObjectName(objectName);
  // The theme's colours: a chip is styled before it has a parent.
  chip->applyTheme(s_.container_ ? s_.container_->read(appThemeProvider) : AppTheme::dark());
  return chip;
}

void TerminalChromeSheets::_buildContextRows() {
  shownLeaseChip.clear();
  // The container is tested here because captureRailInputs reads through c(), which dereferences
  // it.
  if (!rows_ || !s_.container_) return;
  renderRail(captureRailInputs());
}

// Builds a whole new rail from the given inputs and swaps it in; chips are not updated in place.
// The registry is needed only while building, since the widgets hold their own handlers.
void TerminalChromeSheets::renderRail(const TerminalRailInputs& in) {
  if (!rows_) return;
  ++contextRowsBuilds;
  RailRegistry registry = _railRegistry(in);
  std::vector<QWidget*> scrolling = registry.build(RailPlacement::scrolling);
  std::vector<QWidget*> pinned = registry.build(RailPlacement::pinned);
  // The new rail is in place before the old one goes, so the rows never lose their
  // height in between: that would lay the stage out twice and send it fits.
  rail_ = _buildContextRail(std::move(scrolling), std::move(pinned));
  QWidget* previous = railRow_ ? railRow_->setChild(rail_) : nullptr;
  if (previous) {
    // Hidden and detached at once, but deleted later: a handler of one of the old chips may still
    // be on the call stack and must be able to return first.
    previous->hide();
    previous->setParent(nullptr);
    previous->deleteLater();
  }
}

QWidget* TerminalChromeSheets::_buildContextRail(std::vector<QWidget*> scrolling, std::vector<QWidget*> pinned) {
  TerminalScreenState* s = &s_;
  // The scroll model is passed as a function, so the bar can ask for it when needed instead of
  // keeping the one present at build time.
  return new TerminalLinksBar(std::move(scrolling), std::move(pinned), [s] { return terminalScrollModelOf(*s); },
                              railRow_);
}

QWidget* TerminalChromeSheets::_speakRailButton() {
  // With no pane attached the target is formed from an empty pane id; the button is still shown,
  // and a tap then starts no narration.
  const QString pane = s_._attachedPaneId().value_or(QString());
  const QString target = narrationPaneTarget(s_.params_.connectionId, pane);
  const NarrationPhase phase = seams().narrationPhase ? seams().narrationPhase(target) : NarrationPhase::idle;
  QWidget* button = _chip({ContextChipIcon::speak, {}, 0, narrationTooltip(phase)},
               [this, target, alive = alive_.token()] {
                 if (!alive) return;
                 // The phase at the tap, not at the rail's last build: the same button stops.
                 const NarrationPhase now = seams().narrationPhase ? seams().narrationPhase(target) : NarrationPhase::idle;
                 // Requesting, synthesizing and speaking all stop the narration; idle and error go
                 // on to start it, so a tap after a failure retries.
                 if (now != NarrationPhase::idle && now != NarrationPhase::error) {
                   if (seams().stopNarration) seams().stopNarration(target);
                   return;
                 }
                 // The target is recorded and the bubble shown before the task is spawned, so the
                 // screen reacts to the tap without waiting for the narration to start.
                 _narrationTargetKey = target;
                 if (s_.stage_ && s_._attachedPaneId()) showNarrationBubble(s_.stage_, c(), target);
                 s_._rebuild();
                 spawn(_narratePaneAloud(), "terminal.narration");
               },
               QStringLiteral("rail-narration"));
  if (auto* chip = qobject_cast<TerminalChromeChip*>(button)) chip->setLeading(narrationRailIcon(c(), target));
  return button;
}

QCoro::Task<void> TerminalChromeSheets::_narratePaneAloud() {
  const std::optional<QString> pane = s_._attachedPaneId();
  if (!pane || pane->isEmpty() || !seams().startNarration) co_return;
  const QString text = s_.viewData().content;
  std::optional<QString> fingerprint;
  // An empty fingerprint is passed on as none, so the hook does not have to tell the two apart.
  if (QString print = narrationContentFingerprint(text); !print.isEmpty()) fingerprint = std::move(print);
  QString target = narrationPaneTarget(s_.params_.connectionId, *pane);
  QString paneId = *pane;
  QString connection = s_.params_.connectionId;
  // Target, pane id and connection are locals of the coroutine and stay valid in its frame until
  // the await is over.
  auto starting = seams().startNarration(target, paneId, connection, fingerprint);
  co_await std::move(starting);
}

QWidget* TerminalChromeSheets::_buildAssetsRailButton(const std::optional<QString>& paneId) {
  const QString key = paneAssetKey(s_.params_.connectionId, paneId);
  // Without the hook the count is -1. Both that and 0 leave the label empty; from 1 upwards the
  // number is shown.
  const int count = seams().assetSuggestionCount ? seams().assetSuggestionCount(key) : -1;
  QWidget* button = _chip({ContextChipIcon::attachment, count >= 1 ? QString::number(count) : QString(), 0,
                           dlString(c(), QStringLiteral("terminalAssetsSuggestedToLook"),
                                    QStringLiteral("Assets — suggested to look at"))},
                          [this, paneId] { _showAssetsSheet(paneId); }, QStringLiteral("rail-assets"));
  // Runs at every build of the rail, and a change of the suggestions builds it again. The hook
  // must therefore settle: if each call changed the provider, the rail would keep rebuilding.
  if (seams().ensureAssetSuggestions) seams().ensureAssetSuggestions(key, s_._currentPaneKey());
  return button;
}

void TerminalChromeSheets::_showAssetsSheet(const std::optional<QString>& paneId) {
  OverlayHost* host = OverlayHost::of(&s_.screen_);
  if (!host || !seams().paneAssetsSheet) return;
  const QString key = paneAssetKey(s_.params_.connectionId, paneId);
  const QString hubPaneKey = s_._currentPaneKey();
  // The pane the button was built for comes first; the attached pane stands in when there was
  // none.
  const std::optional<QString> target = paneId ? paneId : s_._attachedPaneId();
  TerminalScreenState* s = &s_;
  AliveToken alive = alive_.token();
  // Each callback tests the token before it uses this or the screen state, as the sheet may call
  // back after this object is gone.
  auto open = [this, s, alive](QString path) {
    if (alive && seams().openPathCandidate) seams().openPathCandidate(*s, path);
  };
  auto paste = [this, s, alive, hubPaneKey, target](QString path) {
    if (!alive) return;
    // A remote name typed into a shell is quoted, and one with a control character is
    // never typed: it could end the line and run what follows.
    const std::optional<QString> quoted = shellQuotePath(path);
    if (!quoted) {
      s->_showTopSnackBar(QStringLiteral("Path not pasted: it contains control characters"));
      return;
    }
    if (!seams().commitPastePath) return;
    // The pane key and target are those from the opening of the sheet, so a paste does not switch
    // to a pane attached in the meantime.
    spawn(terminal_rail_detail::commitAndForget(seams().commitPastePath, *s, *quoted, hubPaneKey, target),
          "terminal.assets_paste");
  };
  SheetOptions options;
  options.noBackground = true;
  (void)host->showModalBottomSheet(seams().paneAssetsSheet(key, hubPaneKey, open, paste), options);
}

void TerminalChromeSheets::_openTransportLog() { _showActivityLog(QStringLiteral("Connection Activity")); }

void TerminalChromeSheets::_showActivityLog(const QString& title) {
  ActivityQuery query;
  // The title comes from the caller, but the query is fixed here: another title would still show
  // the same sources.
  query.sources = {ActivitySource::network, ActivitySource::hub, ActivitySource::daemon, ActivitySource::attach,
                   ActivitySource::terminalStream, ActivitySource::telemetry};
  query.limit = 800;
  (void)showActivityLogSheet(&s_.screen_, query, title);
}

// Returns true only when this call closed something new; an empty id, a pane already dismissed or
// an unusable screen gives false and draws nothing again. Ids are trimmed, so surrounding blanks
// do not make a second pane.
bool TerminalChromeSheets::_dismissBriefingOverlayForPane(const QString& paneId) {
  const QString pane = paneId.trimmed();
  if (pane.isEmpty() || _dismissedBriefingPanes.count(pane) || !s_._refUsable()) return false;
  // A pane is in at most one of the two sets: dismissing moves it into this one, and opening
  // through the toggle moves it back.
  _dismissedBriefingPanes.insert(pane);
  _openedBriefingPanes.erase(pane);
  s_._rebuild();
  if (s_.headerChrome_) s_.headerChrome_->renderHeader();
  return true;
}

// A dismissal outranks everything, including autoShow. Otherwise the overlay is open if it shows
// by itself or the user opened it.
bool TerminalChromeSheets::_briefingOverlayOpen(const QString& paneId, bool autoShow) const {
  const QString pane = paneId.trimmed();
  if (pane.isEmpty() || _dismissedBriefingPanes.count(pane)) return false;
  return autoShow || _openedBriefingPanes.count(pane) > 0;
}

void TerminalChromeSheets::_toggleBriefingOverlayForPane(const QString& paneId, bool autoShow) {
  const QString pane = paneId.trimmed();
  if (pane.isEmpty() || !s_._refUsable()) return;
  // The dismissal updates the screen and header itself, so nothing is left to do after it.
  if (_briefingOverlayOpen(pane, autoShow)) {
    _dismissBriefingOverlayForPane(pane);
    return;
  }
  // Opening must lift an earlier dismissal, or _briefingOverlayOpen would go on reporting the
  // overlay as closed.
  _dismissedBriefingPanes.erase(pane);
  _openedBriefingPanes.insert(pane);
  if (s_.headerChrome_) s_.headerChrome_->renderHeader();
}

void TerminalChromeSheets::_dismissCurrentBriefingOverlay() {
  // The focused pane has precedence; the attached one is asked only when no pane is focused. With
  // neither, nothing happens.
  std::optional<QString> pane = s_._focusedPaneId();
  if (!pane) pane = s_._attachedPaneId();
  if (pane) _dismissBriefingOverlayForPane(*pane);
}

}  // namespace wendrake
