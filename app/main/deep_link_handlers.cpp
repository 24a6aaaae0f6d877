/*
 * Turns incoming links and launcher launches into actions on the running client. Links that arrive
 * while the client runs and the one that launched it both end in handleDeepLink, which picks the
 * action by a fixed precedence and passes navigation links on to _handleNavigation. Work that has
 * to wait or ask the user runs in spawned coroutines, which take their link data by value because
 * the caller's link may be gone when they resume. They carry a token of alive_ and test it after
 * waiting, before they touch this object again. Screens and dialogs are reached through hooks read
 * from providers.
 */
#include "app/main/deep_link_handlers.h"

#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/components/dialog_box.h"
#include "app/main/my_app.h"
#include "app/providers/open_location_provider.h"
#include "app/navigation/wendrake_location.h"
#include "app/canvas/core/canvas_item.h"
#include "app/models/tree_pane_lookup.h"
#include "app/providers/auth_provider.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/deep_link_hooks_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/route_apply_hooks_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/pairing/pairing_screen.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/services/auth/account_device_identity.h"
#include "app/services/chaos/chaos_service.h"
#include "app/services/deep_link/deep_link_service.h"
#include "app/services/deep_link/oauth_attempts.h"
#include "app/services/hub/hub_url.h"
#include "app/providers/l10n_source.h"
#include "app/services/navigation/address_bar.h"
#include "app/services/version_info.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

namespace {

// A yes/no dialog over the window of `anchor`.
QCoro::Task<bool> deepLinkConfirmDialog(QWidget* anchor, QString title, QString message, QString accept) {
  // Reuses the overlay found for the anchor and otherwise creates one on its window. With no
  // anchor there is nowhere to ask, and the answer is no.
  OverlayHost* overlay = anchor ? OverlayHost::of(anchor) : nullptr;
  if (!overlay && anchor) overlay = new OverlayHost(anchor->window());
  if (!overlay) co_return false;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("deepLinkConfirm"));
  auto* layout = new QVBoxLayout(box);
  auto* heading = new QLabel(title, box);
  heading->setObjectName(QStringLiteral("deepLinkConfirmTitle"));
  auto* body = new QLabel(message, box);
  body->setWordWrap(true);
  body->setObjectName(QStringLiteral("deepLinkConfirmMessage"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
  cancel->setObjectName(QStringLiteral("deepLinkConfirmCancel"));
  auto* ok = new QPushButton(accept, box);
  ok->setObjectName(QStringLiteral("deepLinkConfirmAccept"));
  layout->addWidget(heading);
  layout->addWidget(body);
  addAnswerRow(layout, cancel, ok, box);
  const QVariant result = co_await overlay->showDialog(box);
  // An invalid result carries no answer and counts as a refusal, so callers go on only after an
  // explicit yes.
  co_return result.isValid() && result.toBool();
}

// Shortens a URL for display in a question: scheme, port and path are dropped. Text in which QUrl
// finds no host is returned whole, so the question still names something.
QString deepLinkHostOf(const QString& url) {
  const QUrl u(url);
  return u.host().isEmpty() ? url : u.host();
}

}  // namespace

Provider<DeepLinkHooks> deepLinkHooksProvider(
    "deepLinkHooks",
    [](Ref&) {
      DeepLinkHooks hooks;
      hooks.openPairing = [](Navigator& navigator, const PairingRequest& request) {
        (void)navigator.push(new PairingScreen(request), QStringLiteral("pairing"));
      };
      hooks.openNeedsYou = [](Navigator&) -> QCoro::Task<void> { co_return; };
      hooks.confirm = deepLinkConfirmDialog;
      return hooks;
    },
    Lifetime::keepAlive);

bool isAcceptableGatewayUrl(const QString& url) {
  const QUrl u(url);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("ws")) return false;
  if (u.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(u.host());
  return !address.isNull() && address.isLoopback();
}

DeepLinkHandlers::DeepLinkHandlers(MyApp& app)
    : app_(app),
      service_(std::make_unique<DeepLinkService>(app.container().read(platformChannelsProvider).messenger)) {}

// The subscriptions hold callbacks that use this object, so they are cancelled before the service
// that feeds them is disposed.
DeepLinkHandlers::~DeepLinkHandlers() {
  links_.cancel();
  launches_.cancel();
  service_->dispose();
}

bool DeepLinkHandlers::hasPendingInitialLink() const { return service_->initialLink().has_value(); }

// Both listeners are attached before the service's initialisation is spawned, so events it emits
// while initialising already have a receiver. A launch that arrives here gets a single look at the
// unread panes (false), without the waiting used at start-up.
void DeepLinkHandlers::init() {
  links_ = service_->linkStream().listen([this](const DeepLinkData& link) { handleDeepLink(link); });
  launches_ = service_->launcherLaunchStream().listen(
      [this](const LauncherLaunch&) { spawn(_maybeShowUnreadPanesSheet(false, alive_.token()), "unread sheet"); });
  spawn(_init(alive_.token()), "deep links");
}

QCoro::Task<void> DeepLinkHandlers::_init(AliveToken alive) {
  co_await service_->initialize();
  if (!alive) co_return;
  const bool hasInitial = service_->initialLink().has_value();
  // Handling starts after a frame, and this object may be destroyed before that frame comes, so
  // the callback tests the token before using it. A launch link takes precedence: the launcher
  // launch is consumed only when there is none.
  FrameScheduler::instance().addPostFrameCallback([this, alive, hasInitial] {
    if (!alive) return;
    if (hasInitial) {
      spawn(_waitForConnectionsAndHandleInitialLink(alive), "initial deep link");
    } else {
      // The lambda captures nothing and takes its values as parameters. Parameters are copied into
      // the coroutine's frame, whereas captures would live in the temporary closure, which is gone
      // by the time the coroutine resumes.
      spawn([](DeepLinkHandlers* self, AliveToken a) -> QCoro::Task<void> {
        const bool launched = co_await self->service_->consumeLauncherLaunch();
        if (a && launched) co_await self->_maybeShowUnreadPanesSheet(true, a);
      }(this, alive),
            "launcher launch");
    }
  });
}

// Waits for the saved connections and then for the navigator, each with a bounded number of
// checks. Running out of checks does not drop the link: it is handled with whatever is ready, and
// a server link whose list is still loading waits again in _openServerOnceLoaded.
QCoro::Task<void> DeepLinkHandlers::_waitForConnectionsAndHandleInitialLink(AliveToken alive) {
  if (app_.initialLinkHandled()) co_return;
  for (int i = 0; i < MyApp::kConnectionsChecks; ++i) {
    if (!alive) co_return;
    if (!app_.container().state(connectionsProvider).isLoading) break;
    co_await delay(MyApp::kCheckInterval);
  }
  for (int i = 0; i < MyApp::kNavigatorChecks; ++i) {
    if (!alive) co_return;
    if (app_.navigator()) break;
    co_await delay(MyApp::kCheckInterval);
  }
  // Tested again because the link may have been handled, or cleared, during the waits above.
  if (!alive || app_.initialLinkHandled() || !service_->initialLink()) co_return;
  app_.markInitialLinkHandled();
  // Copied before the service clears its own, since the copy is what gets handled. The handled
  // mark is already set by then, so another run of this coroutine stops at its first test.
  const DeepLinkData link = *service_->initialLink();
  service_->clearInitialLink();
  handleDeepLink(link);
}

// Without a navigator the message is dropped. With no duration given, the snack bar keeps its
// default one.
void DeepLinkHandlers::showSnackBar(const QString& text, bool isError, std::optional<Millis> duration) {
  Navigator* nav = app_.navigator();
  if (!nav) return;
  OverlayHost* overlay = OverlayHost::of(&app_);
  if (!overlay) overlay = new OverlayHost(&app_);
  SnackBar bar{.text = text};
  bar.isError = isError;
  if (duration) bar.duration = *duration;
  (void)overlay->snackBars().show(std::move(bar));
}

// Redeems a sign-in code after up to two questions: one if no verifier is held for the link's
// state, one if a session exists already. A link with an unknown state on a signed-in device
// therefore asks twice, and a refusal of either ends it. The caller must have checked that
// oauthCode is set, because it is dereferenced here.
QCoro::Task<void> DeepLinkHandlers::_signInWithCode(DeepLinkData link, AliveToken alive) {
  ProviderContainer& container = app_.container();
  const std::optional<QString> verifier = OAuthAttempts::instance().take(link.oauthState);
  const DeepLinkHooks hooks = container.read(deepLinkHooksProvider);
  const QString hub = deepLinkHostOf(hubHttpBase(container.read(hubUrlProvider)));
  if (!verifier) {
    // Nothing in this client asked for this code: any page could have made it.
    const bool ok = co_await hooks.confirm(&app_, QStringLiteral("Sign in from a link?"),
                                           QStringLiteral("A link asks to sign this device in to %1. Sign in only if "
                                                          "you started this sign-in yourself.")
                                               .arg(hub),
                                           QStringLiteral("Sign in"));
    if (!alive || !ok) co_return;
  }
  // Read after the first question, so a sign-in that completed while that dialog was open is
  // noticed and the user is asked before it is replaced.
  if (container.state(authProvider).status == AuthStatus::authenticated) {
    const bool ok = co_await hooks.confirm(
        &app_, QStringLiteral("Replace this session?"),
        QStringLiteral("This device is signed in. Signing in from the link replaces the current session on %1.").arg(hub),
        QStringLiteral("Replace"));
    if (!alive || !ok) co_return;
  }
  auto result = co_await container.read(authProvider)
                    .redeemOAuthSession(*link.oauthCode, defaultAccountDeviceName(VersionInfo::buildNumber()),
                                        link.oauthProvider, verifier);
  if (!alive) co_return;
  if (result) {
    showSnackBar(QStringLiteral("Signed in"));
  } else {
    showSnackBar(QStringLiteral("OAuth sign-in failed: ") + result.error().toString(), true);
  }
}

// Opens a terminal pane or session location in stages: wait for sign-in and the machine, for a
// pane also wait until it is known, then open. Text that does not parse, or names another kind of
// location, ends here without a message.
QCoro::Task<void> DeepLinkHandlers::_openLocationLink(QString text, AliveToken alive) {
  const std::optional<WendrakeLocation> place = WendrakeLocation::tryParse(text);
  if (!place) co_return;
  const auto* pane = place->as<TerminalPaneLocation>();
  const auto* session = place->as<TerminalSessionLocation>();
  if (!pane && !session) co_return;
  const QString connectionId = pane ? pane->address.ref.connection : session->connection;
  ProviderContainer& container = app_.container();
  // A start-up link waits for the sign-in, however long the user takes, and then
  // for the account's machines to arrive; a machine that never comes is reported.
  constexpr Millis kLocationPoll{250};
  // Limits are counted in polls of 250 ms, not read from a clock: 30,000 / 250 = 120 polls for the
  // machine, 60 for the pane and 8 for its card. Time spent on other work between polls is not
  // counted.
  constexpr Millis kMachineWait{30'000};
  // Once the machine is known, its tree and the pane's card follow within seconds.
  constexpr Millis kLocationPaneWait{15'000};
  constexpr Millis kLocationCardWait{2'000};
  // Grows only in rounds that find the user signed in. Signing out during the wait pauses the
  // count and does not reset it.
  Millis waitedSignedIn{0};
  while (true) {
    if (!alive) co_return;
    if (container.state(authProvider).status == AuthStatus::authenticated) {
      if (container.read(connectionsProvider).getById(connectionId) && app_.navigator()) break;
      if (waitedSignedIn >= kMachineWait) {
        showSnackBar(QStringLiteral("Server not found"), true);
        co_return;
      }
      waitedSignedIn += kLocationPoll;
    }
    co_await delay(kLocationPoll);
  }
  // A pane is staged as the card the feed holds for it. Before the machine's tree has
  // come in there is none: the card staged in its place stayed closed and nothing
  // attached, even once the tree came. So the link waits for the pane to be known.
  if (pane) {
    const std::optional<Connection> connection = container.read(connectionsProvider).getById(connectionId);
    const std::optional<QString> machine = connection ? connection->nodeKey() : std::nullopt;
    const QString& paneId = pane->address.ref.pane;
    const QString name = connection ? connection->name : connectionId;
    Millis waited{0};
    // The value of waited when the machine's tree was first seen to hold the pane. Once set it
    // stays, and the card limit replaces the pane limit. For example, a pane seen at 14,750 ms may
    // wait for its card until 16,750 ms, past the 15,000 ms that would have ended the search.
    std::optional<Millis> treeHadPaneAt;
    while (true) {
      if (!alive) co_return;
      if (resolvePaneItem(container.read(canvasFeedProvider).items, machine, paneId)) break;
      const MachineState* known = container.read(meshStateProvider).state().machine(connectionId);
      if (!treeHadPaneAt && known && findPaneInTree(*known, paneId)) treeHadPaneAt = waited;
      // The tree has it but no card follows (a feed that leaves the pane out): the
      // pane opens all the same.
      if (treeHadPaneAt && waited - *treeHadPaneAt >= kLocationCardWait) break;
      if (!treeHadPaneAt && waited >= kLocationPaneWait) {
        // Separates two outcomes for the message: the tree came and lacks the pane, or no tree
        // came at all.
        const bool treeKnown = known && known->sessionTree;
        consoleLog(u"DeepLinkService", QStringLiteral("Location not opened: %1 on %2")
                                           .arg(treeKnown ? QStringLiteral("no pane ") + paneId
                                                          : QStringLiteral("no tree for pane ") + paneId,
                                                name));
        showSnackBar(treeKnown ? QStringLiteral("Pane %1 is not on %2").arg(paneId, name)
                               : QStringLiteral("%1 has not said which panes it has; pane %2 not opened").arg(name, paneId),
                     true);
        co_return;
      }
      waited += kLocationPoll;
      co_await delay(kLocationPoll);
    }
    // The navigator was present when the first loop ended but may have gone during the polls for
    // the pane.
    if (!alive || !app_.navigator()) co_return;
  }
  consoleLog(u"DeepLinkService", QStringLiteral("Opening location ") + text);
  auto opening = openWendrakeLocation(app_.navigator(), *place);
  (void)co_await std::move(opening);
}

// Asks before anything is stored, and names only the host in the question. The URL and token are
// held by value because the dialog can stay open long after the link object is gone.
QCoro::Task<void> DeepLinkHandlers::_storeGateway(QString url, QString token, AliveToken alive) {
  const DeepLinkHooks hooks = app_.container().read(deepLinkHooksProvider);
  const bool ok = co_await hooks.confirm(
      &app_, QStringLiteral("Use this gateway?"),
      QStringLiteral("A link asks to connect through the gateway at %1 and to store its token.").arg(deepLinkHostOf(url)),
      QStringLiteral("Use gateway"));
  if (!alive || !ok) co_return;
  (void)co_await app_.container().read(settingsProvider).setGateway(url, token);
  if (!alive) co_return;
  showSnackBar(dlString(app_.container(), QStringLiteral("mainGatewayConfigured"), QStringLiteral("Gateway configured")),
               false, kGatewaySnackDuration);
}

// Tests the kinds in order: location, unread, sign-in, fault profile, gateway, navigation. The
// first three end the handling; a profile or gateway can be followed by more. A link with a
// profile, a complete gateway and a server acts on all three.
void DeepLinkHandlers::handleDeepLink(const DeepLinkData& link) {
  ProviderContainer& container = app_.container();
  if (link.location) {
    // Marked before the coroutine is spawned, so the mark already holds while the link waits for
    // sign-in.
    app_.markRouteOverridden();
    spawn(_openLocationLink(*link.location, alive_.token()), "location link");
    return;
  }
  if (link.unread) {
    container.read(currentTabProvider).setTab(0);
    spawn(_openNeedsYou(alive_.token()), "needs-you sheet");
    return;
  }
  if (link.oauthCode || link.oauthError) {
    // An error wins over a code in the same link. An empty code is dropped without a message.
    if (link.oauthError) {
      showSnackBar(QStringLiteral("OAuth sign-in failed: ") + *link.oauthError, true);
    } else if (!link.oauthCode->isEmpty()) {
      spawn(_signInWithCode(link, alive_.token()), "oauth sign-in");
    }
    return;
  }
  if (link.profile) {
    const ChaosProfile profile = chaosProfileFromName(*link.profile);
    spawn(ChaosService::instance().setProfile(profile), "chaos profile");
    showSnackBar(QStringLiteral("Chaos profile: ") + chaosProfileName(profile));
    // After a profile, only a server or a complete gateway keeps the link going; a pairing code
    // beside it is not followed.
    if (!link.server && !(link.gatewayUrl && link.gatewayToken)) return;
  }
  // A gateway needs both parts. An address without a token, or a token without an address, is
  // passed over and the link is still tried as navigation.
  if (link.gatewayUrl && link.gatewayToken) {
    if (isAcceptableGatewayUrl(*link.gatewayUrl)) {
      spawn(_storeGateway(*link.gatewayUrl, *link.gatewayToken, alive_.token()), "gateway from link");
    } else {
      showSnackBar(QStringLiteral("Gateway not accepted: only https or wss addresses, or local ones"), true);
    }
    if (!link.server) return;
  }
  (void)_handleNavigation(link);
}

// Tries work items, then a pairing code, then a server. The result is false just when the link
// carries none of them; with no navigator yet the link still counts as taken, though nothing is
// opened.
bool DeepLinkHandlers::_handleNavigation(const DeepLinkData& link) {
  ProviderContainer& container = app_.container();
  Navigator* nav = app_.navigator();
  const AliveToken alive = alive_.token();
  if (link.workItems) {
    app_.markRouteOverridden();
    if (!nav) return true;
    nav->popUntilFirst();
    FrameScheduler::instance().addPostFrameCallback([this, alive] {
      if (alive) app_.container().read(currentTabProvider).setTab(0);
    });
    return true;
  }
  if (link.pairCode) {
    app_.markRouteOverridden();
    if (!nav) return true;
    nav->popUntilFirst();
    PairingRequest request{.code = *link.pairCode};
    // The link's hub address is used only with an encrypted scheme; unlike the gateway check, this
    // makes no exception for local hosts. Any other address is left out and pairing opens without
    // it.
    if (link.hubUrl) {
      const QString scheme = QUrl(*link.hubUrl).scheme().toLower();
      if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        request.hubUrl = link.hubUrl;
        request.hubUrlFromLink = true;
      }
    }
    // The request is captured by value and the navigator is fetched again, because both the link
    // and the pointer held above may be out of date when the frame is done.
    FrameScheduler::instance().addPostFrameCallback([this, alive, request] {
      if (!alive || !app_.navigator()) return;
      app_.container().read(deepLinkHooksProvider).openPairing(*app_.navigator(), request);
    });
    return true;
  }
  if (!link.server) return false;
  app_.markRouteOverridden();
  if (!nav) return true;
  if (container.state(connectionsProvider).isLoading) {
    // A hot link can beat the saved list off the disk; looking it up now would
    // report a saved server as unknown.
    spawn(_openServerOnceLoaded(link, alive), "deep link server");
    return true;
  }
  _openServer(link);
  return true;
}

// Polls until the saved connections have loaded or the checks run out, then looks the server up in
// whatever list is there.
QCoro::Task<void> DeepLinkHandlers::_openServerOnceLoaded(DeepLinkData link, AliveToken alive) {
  for (int i = 0; i < MyApp::kConnectionsChecks; ++i) {
    if (!alive) co_return;
    if (!app_.container().state(connectionsProvider).isLoading) break;
    co_await delay(MyApp::kCheckInterval);
  }
  if (alive && app_.navigator()) _openServer(link);
}

// Requires link.server to be set and a navigator to exist; both callers test this before the call.
void DeepLinkHandlers::_openServer(const DeepLinkData& link) {
  ProviderContainer& container = app_.container();
  Navigator* nav = app_.navigator();
  const AliveToken alive = alive_.token();
  // Looked up before any page is popped, so an unknown server leaves the user on the current
  // screen with just the message.
  const std::optional<Connection> connection = container.read(connectionsProvider).findByDeepLinkIdOrName(*link.server);
  if (!connection) {
    showSnackBar(QStringLiteral("Server not found: ") + *link.server, true);
    return;
  }
  nav->popUntilFirst();
  // The id comes from the connection found, since the link may have given a name. Window and pane
  // stay as the link wrote them, a window name and a pane index, in fields of their own; the exact
  // window index and pane id are left empty.
  const PaneOpenRequest request{.connectionId = connection->id,
                                .sessionName = link.session,
                                .windowIndex = std::nullopt,
                                .paneId = std::nullopt,
                                .machine = std::nullopt,
                                .reason = QStringLiteral("deep-link"),
                                .deepLinkWindowName = link.window,
                                .deepLinkPaneIndex = link.pane};
  FrameScheduler::instance().addPostFrameCallback([this, alive, request] {
    if (!alive || !app_.navigator()) return;
    app_.container().read(routeApplyHooksProvider).openPane(*app_.navigator(), app_.container(), request);
  });
}

QCoro::Task<void> DeepLinkHandlers::_openNeedsYou(AliveToken alive) {
  Navigator* nav = app_.navigator();
  if (!nav) co_return;
  // The copy lives in the coroutine's frame, which keeps the hook's function object alive while
  // its task is awaited.
  const DeepLinkHooks hooks = app_.container().read(deepLinkHooksProvider);
  co_await hooks.openNeedsYou(*nav);
  (void)alive;
}

// Opens the needs-you sheet if the user is signed in, has unread panes and a navigator exists.
// With waitForReady these conditions are polled up to kUnreadAttempts times; otherwise they are
// looked at once.
QCoro::Task<void> DeepLinkHandlers::_maybeShowUnreadPanesSheet(bool waitForReady, AliveToken alive) {
  if (unreadSheetOpen_) co_return;
  const int attempts = waitForReady ? kUnreadAttempts : 1;
  bool ready = false;
  for (int i = 0; i < attempts; ++i) {
    if (!alive) co_return;
    ready = app_.container().state(authProvider).status == AuthStatus::authenticated &&
            !app_.container().state(meshStateProvider).unreadPanes().isEmpty() && app_.navigator();
    if (ready) break;
    // There is no pause after the last look: three attempts would mean two pauses.
    if (i + 1 < attempts) co_await delay(kUnreadInterval);
  }
  // The flag is tested again because another call may have opened the sheet during the polls.
  // Nothing is awaited between this test and setting the flag below, so two waiting calls on the
  // same thread cannot both get through.
  if (!ready || !alive || unreadSheetOpen_) co_return;
  if (app_.container().state(meshStateProvider).unreadPaneCount() == 0) co_return;
  unreadSheetOpen_ = true;
  // Clears the flag however the coroutine ends, by an exception too; otherwise the sheet could not
  // be opened again. The token is tested first because this object may have been destroyed while
  // the sheet was open.
  struct ClearOpen {
    DeepLinkHandlers* self;
    AliveToken alive;
    ~ClearOpen() {
      if (alive) self->unreadSheetOpen_ = false;
    }
  } clear{this, alive};
  co_await _openNeedsYou(alive);
}

}  // namespace wendrake
