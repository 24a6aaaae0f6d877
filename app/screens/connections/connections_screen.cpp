/*
 * Shows the saved machines as a searchable, sortable list of cards and starts the actions on them:
 * add, edit, delete, open, and create a project. State such as the connections, mesh, hub tree,
 * search text and sort order lives in providers; render() watches what it draws and rebuilds the
 * header and body from scratch, while the screen itself remembers which cards are expanded. Clicks
 * write to providers or start coroutines, and the changed state comes back through another render.
 * Those coroutines outlive the click and possibly the page, so they hold a QPointer to the screen
 * and test it after waiting.
 */
#include "app/screens/connections/connections_screen.h"

#include <QPalette>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/color_dot.h"
#include "app/components/glyph.h"
#include "app/components/themed_text.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connection_search_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_auto_update_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/command_grid/grid_action_dialogs.h"
#include "app/screens/command_grid/grid_actions.h"
#include "app/screens/connections/connection_form_screen.h"
#include "app/screens/pairing/add_machine_sheet.h"
#include "app/services/auth/account_records.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/keychain/secure_storage.h"
#include "app/providers/l10n_source.h"
#include "app/providers/pane_open_router_provider.h"
#include "app/theme/app_theme.h"
#include "app/theme/identity_colors.h"
#include "app/utils/relative_age.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

// The provider holds a function that makes the page, not the page itself, so each push gets a
// fresh widget and the provider can be overridden with another page.
Provider<std::function<QWidget*()>> connectionsScreenProvider(
    "connectionsScreen", [](Ref&) -> std::function<QWidget*()> { return [] { return new ConnectionsScreen; }; },
    Lifetime::keepAlive);

// A null context, or one outside a navigator or a provider scope, makes the call do nothing. If
// the factory is empty or returns null, a plain widget is pushed under the same page name.
void pushConnectionsScreen(QWidget* context) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  if (!navigator || !container) return;
  const auto make = container->read(connectionsScreenProvider);
  QWidget* page = make ? make() : nullptr;
  (void)navigator->push(page ? page : new QWidget, QString::fromLatin1(kConnectionsPageName));
}

namespace {

constexpr auto kConnectionsLogTag = u"ConnectionsScreen";
// Colours are written as 0xAARRGGBB for QColor::fromRgba(), which keeps the top byte, so FF is
// needed for a solid dot.
constexpr unsigned kStatusGreen = 0xFF22C55E;
constexpr unsigned kStatusOrange = 0xFFFF9800;
constexpr unsigned kStatusRed = 0xFFEF4444;
constexpr int kCardTile = 40;

// Whether the search field is open is kept in a provider because render() rebuilds the header, and
// a flag in the field itself would be lost with it.
class SearchVisibleNotifier final : public Notifier<bool> {
 public:
  bool toggle() {
    setState(!state());
    return state();
  }
  void hide() { setState(false); }
};

NotifierProvider<SearchVisibleNotifier> searchVisibleProvider(
    "connectionsSearchVisible", [](Ref&) { return std::make_unique<SearchVisibleNotifier>(); }, Lifetime::keepAlive);

QString connectionsLanguage(ProviderContainer& container) {
  return languageCode(container.state(settingsProvider).primaryLanguage);
}

constexpr int kStatusDotSize = 10;

}  // namespace

// Tries 1, 2, 3 and so on until a name is free, filling gaps: with "session-1" and "session-3"
// present it gives "session-2". The list is finite, so the loop ends after at most one more try
// than there are names.
QString newSessionDefaultName(const QStringList& existing) {
  for (int n = 1;; ++n) {
    const QString name = QStringLiteral("session-%1").arg(n);
    if (!existing.contains(name)) return name;
  }
}

// Returns the message for the first rule the name breaks, or none when it passes. Callers must
// pass the name exactly as it will be used, since nothing is trimmed here.
std::optional<QString> validateNewSessionName(const QString& name, const QStringList& existing,
                                              const QString& language) {
  // A prefix test, so that regional codes such as "zh-TW" get the same text as "zh". Any other
  // language falls back to English.
  const bool zh = language.startsWith(QLatin1String("zh"));
  const bool ja = language.startsWith(QLatin1String("ja"));
  // Tested before the pattern, which also refuses an empty string but would give the less helpful
  // message about characters.
  if (name.isEmpty()) {
    return zh ? QStringLiteral("请输入项目名称")
              : ja ? QStringLiteral("プロジェクト名を入力してください") : QStringLiteral("Please enter a project name");
  }
  // Static so the expression is built on the first call and reused, as the check runs on each
  // submit.
  static const QRegularExpression allowed(QStringLiteral("^[a-zA-Z0-9_.-]+$"));
  if (!allowed.match(name).hasMatch()) {
    return zh ? QStringLiteral("仅允许字母、数字和 - _ .")
              : ja ? QStringLiteral("使用できるのは英数字と - _ . のみです")
                   : QStringLiteral("Only letters, numbers, - _ . allowed");
  }
  if (gridNameHasTmuxSeparator(name)) {
    return zh ? QStringLiteral("项目名称不能包含 \".\" 或 \":\"")
              : ja ? QStringLiteral("プロジェクト名に \".\" と \":\" は使えません")
                   : QStringLiteral("Project names cannot contain \".\" or \":\"");
  }
  // The comparison is case-sensitive: "Build" is accepted next to "build".
  if (existing.contains(name)) {
    return zh ? QStringLiteral("项目「%1」已存在").arg(name)
              : ja ? QStringLiteral("プロジェクト「%1」は既に存在します").arg(name)
                   : QStringLiteral("Project \"%1\" already exists").arg(name);
  }
  return std::nullopt;
}

// Words the hub's answer to a removal. For machine "box", a retired daemon gives the last-member
// sentence whatever the count says; remaining_members of 1 gives "box removed (still used by 1
// other account)." and 2 gives "accounts".
QString machineRemovedText(const QString& machineId, const Json& answer) {
  if (json::readBool(answer, "daemon_retired") == true)
    return machineId + QStringLiteral(" removed (you were the last member; it has been retired).");
  // A missing or non-numeric count is taken as 0, which leaves the plain "box removed." The value
  // is read as a double first, so both 2 and 2.0 give 2.
  const qint64 n = answer.is_object() && answer.contains("remaining_members") && answer["remaining_members"].is_number()
                       ? static_cast<qint64>(answer["remaining_members"].get<double>())
                       : 0;
  QString text = machineId + QStringLiteral(" removed");
  if (n >= 1) text += QStringLiteral(" (still used by %1 other account%2)").arg(n).arg(n == 1 ? "" : "s");
  return text + QLatin1Char('.');
}

// Takes an age in seconds, not a point in time; buildBody() works out the difference.
QString connectionCardAge(qint64 s) {
  return formatRelativeAge(s, kRelativeAgeTerminal);
}

// A daemon that is down has no badge at all, whatever its mode. One that is up with no mode, or
// with a mode other than these two, still gets the plain "daemon".
std::optional<QString> daemonBadgeText(bool up, const std::optional<QString>& mode) {
  if (!up) return std::nullopt;
  if (mode == u"outbound") return QStringLiteral("daemon·O");
  if (mode == u"inbound") return QStringLiteral("daemon·I");
  return QStringLiteral("daemon");
}

namespace {

// The new project dialog: a name field with the first free "session-N"; checked on submit.
QCoro::Task<std::optional<QString>> showNewSessionDialog(QWidget* anchor, ProviderContainer& container,
                                                         QStringList existing) {
  // The list of names comes in by value and is kept in the coroutine frame, but the container is a
  // reference, so it has to outlive the dialog.
  OverlayHost* host = OverlayHost::of(anchor);
  // A window without an overlay host gets one here, parented to the window, since the dialog
  // cannot be shown without it.
  if (!host) host = new OverlayHost(anchor->window());
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("new-session-dialog"));
  box->setFixedWidth(360);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(10);
  column->addWidget(new ThemedLabel(dlString(container, QStringLiteral("connectionsNewSession"), QStringLiteral("New project")),
                                    sizedRole(AppTheme::dark().text.titleLarge, 18, true), ColorRole::text, box));
  column->addWidget(new ThemedLabel(dlString(container, QStringLiteral("connectionsSessionName"), QStringLiteral("Project name")),
                                    sizedRole(AppTheme::dark().text.bodyMedium, 12), ColorRole::muted, box));
  auto* field = new QLineEdit(box);
  field->setObjectName(QStringLiteral("new-session-name"));
  field->setPlaceholderText(QStringLiteral("project-1"));
  field->setFont(QFont(QStringLiteral("JetBrains Mono")));
  // The proposed name comes from the same list that submit checks against, so the proposal itself
  // is not refused as a duplicate.
  field->setText(newSessionDefaultName(existing));
  column->addWidget(field);
  auto* error = new ThemedLabel(QString(), sizedRole(AppTheme::dark().text.bodyMedium, 12), ColorRole::error, box);
  error->setObjectName(QStringLiteral("new-session-error"));
  error->hide();
  column->addWidget(error);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new AppButton(ButtonVariant::text, Glyph::none, dlString(container, QStringLiteral("commonCancel"), QStringLiteral("Cancel")), box);
  auto* create = new AppButton(ButtonVariant::filled, Glyph::none, dlString(container, QStringLiteral("commonCreate"), QStringLiteral("Create")), box);
  create->setObjectName(QStringLiteral("new-session-create"));
  row->addWidget(cancel);
  row->addWidget(create);
  column->addLayout(row);
  const QString language = connectionsLanguage(container);
  // Everything is captured by value. The list is the one from when the dialog opened, so a project
  // created elsewhere in the meantime is not noticed by this check.
  auto submit = [box, field, error, existing, language] {
    const std::optional<QString> problem = validateNewSessionName(field->text(), existing, language);
    if (problem) {
      // A refused name leaves the dialog open with its text in place; only a name that passes
      // reaches the close below.
      error->setText(*problem);
      error->show();
      // A style sheet border drops the themed fill: keep the field's own colours.
      const QPalette colours = field->palette();
      field->setStyleSheet(QStringLiteral("border:1px solid #EF4444; background:%1; color:%2;")
                               .arg(colours.color(QPalette::Base).name(), colours.color(QPalette::Text).name()));
      return;
    }
    OverlayHost::close(box, field->text());
  };
  // Cancel closes with an invalid QVariant, which is how the code after the wait tells it from a
  // submitted name.
  QObject::connect(cancel, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, QVariant()); });
  QObject::connect(create, &QAbstractButton::clicked, box, submit);
  QObject::connect(field, &QLineEdit::returnPressed, box, submit);
  // The box is built outside the page's tree, so it is given the container and the theme by hand
  // before it is shown.
  ProviderScope::attach(box, &container);
  applyThemeToTree(box, container.read(appThemeProvider));
  auto shown = host->showDialog(box);
  field->setFocus();
  // The proposed name is selected so that the first key typed replaces it, while Enter accepts it
  // as it is.
  field->selectAll();
  const QVariant answer = co_await std::move(shown);
  if (!answer.isValid() || answer.toString().isEmpty()) co_return std::nullopt;
  co_return answer.toString();
}

std::vector<AccountMachineInfo> accountMachines(ProviderContainer& container) {
  const auto& record = container.state(accountInfoProvider).latest();
  // Two levels are tested because there may be no latest value yet, or a value that holds no
  // record. Both count as an account without machines.
  if (!record || !*record) return {};
  return (**record).machines;
}

}  // namespace

ConnectionsScreen::ConnectionsScreen(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QString::fromLatin1(kConnectionsPageName));
  // The column must exist before bindScope(), because render() adds the header and the body to it
  // without a check.
  column_ = edgeColumn(this, 0);
  bindScope();
}

ConnectionsScreen::~ConnectionsScreen() = default;

void ConnectionsScreen::snack(const QString& text) {
  // Without an overlay host the message is dropped, and the action that reported it carries on.
  if (OverlayHost* host = OverlayHost::of(this)) host->snackBars().show(SnackBar{.text = text});
}

void ConnectionsScreen::render(Consumer& c) {
  ProviderContainer& container = c.container();
  const ConnectionsState saved = c.watch(connectionsProvider);
  const bool searchVisible = c.watch(searchVisibleProvider);
  const QString searchText = c.watch(connectionSearchProvider);
  const ThemeData theme = c.watch(appThemeProvider);
  consoleLog(kConnectionsLogTag, QStringLiteral("build connections=%1 loading=%2")
                                     .arg(saved.connections.size())
                                     .arg(saved.isLoading));
  // The fallback is decoded as UTF-8 because some of the texts hold characters outside Latin-1,
  // such as the ellipsis in "Loading…".
  auto text = [&c](const char* key, const char* fallback) {
    return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  };
  QPointer<ConnectionsScreen> self(this);

  // Created once and added first, which keeps the header above the body when bodies are swapped
  // later.
  if (!header_) {
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("connections-header"));
    column_->addWidget(header_);
  }
  // The header is rebuilt whole: it is small.
  delete header_->layout();
  // Deleting a layout leaves its widgets alive, so they are removed separately. deleteLater() is
  // used because a render may be caused by a click on one of these very buttons, whose handler
  // could still be running.
  for (QWidget* w : header_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->deleteLater();
  // The old search field is among the widgets just scheduled for deletion, so the pointer must not
  // keep referring to it.
  search_ = nullptr;
  auto* headerColumn = new QVBoxLayout(header_);
  headerColumn->setContentsMargins(16, 12, 8, 8);
  auto* top = new QHBoxLayout;
  auto* title = new ThemedLabel(text("connectionsTitle", "Machines"), sizedRole(theme.text.titleLarge, 22, true),
                                ColorRole::text, header_);
  title->setObjectName(QStringLiteral("connections-title"));
  top->addWidget(title, 1);
  // Builds one icon button and appends it to the top row, so the calls below set the order from
  // left to right. The pixmap is drawn at the device pixel ratio to stay sharp.
  auto tool = [&](const char* name, Glyph glyph, const QString& tip, std::function<void()> run) {
    auto* b = new QToolButton(header_);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setIcon(QIcon(glyphPixmap(glyph, theme.iconColor, 20, devicePixelRatioF())));
    b->setIconSize(QSize(20, 20));
    connect(b, &QToolButton::clicked, this, [run = std::move(run)] { run(); });
    top->addWidget(b);
  };
  // One button serves both ways. The flag is captured as it was when the button was built: if the
  // search was open, the click closes it and also clears the text, so no hidden filter keeps
  // machines out of the list.
  tool("connections-search-toggle", searchVisible ? Glyph::close : Glyph::zoomIn,
       searchVisible ? text("connectionsClearSearch", "Clear search") : text("commonSearch", "Search"),
       [&container, searchVisible] {
         container.read(searchVisibleProvider).toggle();
         if (searchVisible) container.read(connectionSearchProvider).clear();
       });
  tool("connections-sort", Glyph::tune, text("connectionsSortTitle", "Sort"), [self] {
    if (self) self->showSortSheet();
  });
  tool("connections-settings", Glyph::settings, text("settingsTitle", "Settings"),
       [&container] { container.read(currentTabProvider).setTab(3); });
  tool("connections-add", Glyph::add, text("connectionsAdd", "Add computer"), [self] {
    if (self) self->addConnection();
  });
  headerColumn->addLayout(top);
  if (searchVisible) {
    search_ = new QLineEdit(header_);
    search_->setObjectName(QStringLiteral("connections-search"));
    search_->setPlaceholderText(text("connectionsSearchHint", "Search machines"));
    search_->setFont(QFont(QStringLiteral("JetBrains Mono")));
    search_->setClearButtonEnabled(true);
    // The field is new after each render, so the text comes back from the provider. The textEdited
    // signal reports user edits and not setText(), which keeps this from being written back as a
    // change.
    search_->setText(searchText);
    connect(search_, &QLineEdit::textEdited, this, [&container](const QString& t) {
      container.read(connectionSearchProvider).set(t);
    });
    headerColumn->addWidget(search_);
    // Each typed character changes a provider that render() watches and so replaces the field.
    // Without taking the focus again, typing would stop after one character.
    search_->setFocus();
  }

  QWidget* body = buildBody(c);
  if (body_) {
    // deleteLater() acts only when control returns to the event loop, so the old body is hidden at
    // once to avoid showing it together with the new one.
    body_->hide();
    body_->deleteLater();
  }
  body_ = body;
  column_->addWidget(body_, 1);
  // Runs after both parts are in the tree, since widgets made during this render have not been
  // themed yet.
  applyThemeToTree(this, theme);
}

// Picks one of five views in a fixed order: loading, load error, nothing saved, no search match,
// and the list. The returned widget has no parent; render() puts it into the column, which takes
// it over.
QWidget* ConnectionsScreen::buildBody(Consumer& c) {
  ProviderContainer& container = c.container();
  const ConnectionsState saved = c.watch(connectionsProvider);
  const QList<Connection> filtered = c.watch(filteredConnectionsProvider);
  const MeshState mesh = c.watch(meshStateProvider);
  const HubState& hub = c.watch(hubProvider);
  (void)c.watch(accountInfoProvider);
  const ThemeData theme = c.watch(appThemeProvider);
  const bool dark = theme.isDark();
  auto text = [&c](const char* key, const char* fallback) {
    return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  };
  QPointer<ConnectionsScreen> self(this);
  auto centred = [&](const QString& titleText, const QString& subtitle, QWidget* extra = nullptr,
                     const char* name = "connections-state") {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    auto* col = new QVBoxLayout(w);
    // One part of stretch above and two below place the text a third of the way down: of 300 free
    // pixels, 100 are above and 200 below.
    col->addStretch(1);
    auto* t = new ThemedLabel(titleText, sizedRole(theme.text.titleLarge, 16, true), ColorRole::text, w);
    t->setAlignment(Qt::AlignCenter);
    col->addWidget(t);
    if (!subtitle.isEmpty()) {
      auto* s = new ThemedLabel(subtitle, sizedRole(theme.text.bodyMedium, 13), ColorRole::muted, w);
      s->setAlignment(Qt::AlignCenter);
      s->setWordWrap(true);
      col->addWidget(s);
    }
    if (extra) col->addWidget(extra, 0, Qt::AlignHCenter);
    col->addStretch(2);
    return w;
  };
  if (saved.isLoading) return centred(text("commonLoading", "Loading…"), QString());
  // A load error takes the place of the list even if connections are present, and offers a reload.
  if (saved.error) {
    auto* retry = new AppButton(ButtonVariant::text, Glyph::refresh, text("commonRetry", "Retry"));
    connect(retry, &QAbstractButton::clicked, this,
            [&container] { spawn(container.read(connectionsProvider).reload(), "connections.reload"); });
    return centred(text("connectionsErrorLoading", "Could not load machines"), *saved.error, retry,
                   "connections-error");
  }
  // Must be asked before the filtered list. With nothing saved that list is empty as well, and the
  // user would be told to try a different search.
  if (saved.connections.isEmpty())
    return centred(text("connectionsEmptyTitle", "No machines yet"),
                   text("connectionsEmptySubtitle", "Add a computer to reach its projects from here."), nullptr,
                   "connections-empty");
  if (filtered.isEmpty()) {
    auto* clear = new AppButton(ButtonVariant::text, Glyph::close, text("connectionsClearSearch", "Clear search"));
    clear->setObjectName(QStringLiteral("connections-clear-search"));
    // Clears the text and closes the field together, so the list comes back whole and the header
    // returns to its normal state.
    connect(clear, &QAbstractButton::clicked, this, [&container] {
      container.read(connectionSearchProvider).clear();
      container.read(searchVisibleProvider).hide();
    });
    return centred(text("connectionsNoMatches", "No matches"),
                   text("connectionsTryDifferentSearch", "Try a different search."), clear, "connections-no-results");
  }

  auto* scroll = edgeScrollArea();
  scroll->setObjectName(QStringLiteral("connections-list"));
  auto* page = new QWidget;
  auto* list = new QVBoxLayout(page);
  list->setContentsMargins(16, 8, 16, 24);
  list->setSpacing(10);
  // This reads the account record without watching it. The discarded watch on accountInfoProvider
  // near the top of the method is what redraws the cards when the account changes, so it must
  // stay.
  const std::vector<AccountMachineInfo> machines = accountMachines(container);
  // Points into the hub state held by reference above, so it is for use during this build and must
  // not be captured by a click handler.
  const HubTreeSnapshot* snapshot = hub.treeSnapshot ? &*hub.treeSnapshot : nullptr;
  // The time is taken once for the whole list, so ages on different cards are measured from the
  // same moment.
  const qint64 nowSecs = Clock::current().wallMillis() / 1000;
  for (const Connection& connection : filtered) {
    // Null when the mesh has no entry for this connection; the card is then drawn as inactive and
    // without projects.
    const MachineState* machine = mesh.machine(connection.id);
    bool active = false;
    if (machine) {
      // One presented session with meta is enough to mark the machine active, which affects the
      // tile's tint and the status dot.
      for (const PresentedSession& s : machine->presentedSessions()) active = active || s.meta.has_value();
    }
    bool daemonUp = false;
    std::optional<QString> daemonMode;
    if (snapshot) {
      for (const HubTreeMachine& m : snapshot->machines) {
        // Hub machines carry a node and an address, not a connection id, so each is resolved to a
        // saved connection and compared by id. The first match supplies the daemon state. With no
        // snapshot or no match, the daemon counts as down and the card has no badge.
        const std::optional<Connection> match =
            container.read(paneKeyResolverProvider).resolveConnection(m.node, m.nodeIp);
        if (match && match->id == connection.id) {
          daemonUp = m.daemonUp;
          daemonMode = m.daemonMode;
          break;
        }
      }
    }
    // Expansion is remembered by connection id, so it survives the rebuild of the cards and a
    // change in their order.
    const bool expanded = expanded_.contains(connection.id);
    // Decides only how the button below looks, "Remove" or "Delete". deleteConnection() makes the
    // same test again when clicked, because the account may have changed since.
    const bool account = ConnectionsNotifier::grantedMachineIdFor(connection, machines).has_value();
    const QColor host = IdentityColors::hostRibbon(connection.name, dark);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("connection-card-") + connection.id);
    card->setFrameShape(QFrame::StyledPanel);
    // The rule names this one card. QLabel is a QFrame too, so a bare QFrame selector would draw a
    // border round the labels inside. The connection id becomes part of the selector and must hold
    // no characters that are special there, such as braces.
    card->setStyleSheet(QStringLiteral("QFrame#%1{border:1px solid %2;border-radius:12px;}")
                            .arg(card->objectName(), theme.colors.outlineVariant.name()));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(12, 10, 12, 10);
    auto* topRow = new QHBoxLayout;
    auto* tile = new QLabel(card);
    tile->setFixedSize(kCardTile, kCardTile);
    QColor tint = host;
    // The same host colour is used stronger for an active machine: 0.28 opacity against 0.12.
    // HexArgb is needed in the style below because the plain name() leaves out the alpha.
    tint.setAlphaF(active ? 0.28 : 0.12);
    tile->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:8px;")
                            .arg(tint.name(QColor::HexArgb), host.name()));
    tile->setPixmap(glyphPixmap(Glyph::server, host, 22, devicePixelRatioF()));
    tile->setAlignment(Qt::AlignCenter);
    topRow->addWidget(tile);
    // The order sets the priority: a live session gives green even if the machine was never
    // recorded as connected, an earlier connection gives orange, and otherwise a grey suited to
    // the theme is used.
    const QColor dot = active                      ? QColor::fromRgba(kStatusGreen)
                       : connection.lastConnectedAt ? QColor::fromRgba(kStatusOrange)
                                                    : QColor(dark ? 0xFF77807F : 0xFF838C88);
    auto* dotWidget = new ColorDot(kStatusDotSize, dot);
    dotWidget->setObjectName(QStringLiteral("connection-status-dot"));
    dotWidget->setProperty("statusColour", dot.name());
    topRow->addWidget(dotWidget, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    auto* name = new ThemedLabel(connection.name, sizedRole(theme.text.bodyMedium, 15, true), ColorRole::text, card);
    names->addWidget(name);
    // Falls back to the word "daemon" when the connection has no node key. An outbound daemon on
    // node "box" reads "box  ⚡ daemon·O".
    QString second = connection.nodeKey().value_or(QStringLiteral("daemon"));
    if (const auto badge = daemonBadgeText(daemonUp, daemonMode)) second += QStringLiteral("  ⚡ ") + *badge;
    auto* key = new ThemedLabel(second, sizedRole(theme.text.bodyMedium, 12), ColorRole::muted, card);
    key->setObjectName(QStringLiteral("connection-node-key"));
    key->setFont(QFont(QStringLiteral("JetBrains Mono")));
    key->setElided(true);
    names->addWidget(key);
    topRow->addLayout(names, 1);
    auto* chevron = new QToolButton(card);
    chevron->setObjectName(QStringLiteral("connection-expand"));
    chevron->setAutoRaise(true);
    chevron->setIcon(QIcon(glyphPixmap(expanded ? Glyph::expandLess : Glyph::expandMore, theme.iconColor, 20,
                                       devicePixelRatioF())));
    const QString id = connection.id;
    connect(chevron, &QToolButton::clicked, this, [self, id] {
      if (!self) return;
      // remove() reports whether the id was in the set, so one line toggles: a card that was open
      // is closed by the removal, and one that was not is inserted.
      if (!self->expanded_.remove(id)) self->expanded_.insert(id);
      // The set is a plain member that no provider watches, so the redraw has to be asked for.
      self->rerender();
    });
    topRow->addWidget(chevron);
    cardColumn->addLayout(topRow);

    if (expanded) {
      auto* heading = new ThemedLabel(text("connectionsActiveProjects", "ACTIVE PROJECTS").toUpper(),
                                      sizedRole(theme.text.bodyMedium, 11, true), ColorRole::muted, card);
      cardColumn->addWidget(heading);
      // Copied because the list is sorted below, and the mesh state's own order should stay as it
      // is.
      QList<TmuxSession> sessions = machine && machine->sessionTree ? *machine->sessionTree : QList<TmuxSession>{};
      if (sessions.isEmpty()) {
        auto* message = new QLabel(QStringLiteral("Open this connection to load its projects."), card);
        message->setStyleSheet(QStringLiteral("color:#EF4444;"));
        cardColumn->addWidget(message);
      }
      // Projects with a known activity come first, newest on top. With A unknown, B at 10:00 and C
      // at 11:00 the order is C, B, A. Two without a time compare as equal, and the stable sort
      // leaves them in the order they came.
      std::stable_sort(sessions.begin(), sessions.end(), [](const TmuxSession& a, const TmuxSession& b) {
        if (a.lastActivity.has_value() != b.lastActivity.has_value()) return a.lastActivity.has_value();
        return a.lastActivity && *a.lastActivity > *b.lastActivity;
      });
      // Collected for the new project dialog, which uses the names both for its proposal and for
      // its duplicate check.
      QStringList names;
      for (const TmuxSession& s : sessions) {
        names << s.name;
        QString meta = QString::number(s.totalPaneCount) +
                       (s.totalPaneCount == 1 ? QStringLiteral(" work item") : QStringLiteral(" work items"));
        // The age runs from the last activity to the shared time above: an activity 90 seconds
        // back passes 90 on. A project without a time shows only its item count.
        if (s.lastActivity) meta += QStringLiteral(" · ") + connectionCardAge(s.lastActivity->secsTo(QDateTime::fromSecsSinceEpoch(nowSecs)));
        auto* row = new AppButton(ButtonVariant::text, Glyph::terminal, s.name + QStringLiteral("   ") + meta + QStringLiteral("   [") +
                                                                            text("connectionsDetached", "detached") + QLatin1Char(']'), card);
        row->setObjectName(QStringLiteral("connection-session-") + s.name);
        // The connection and name are captured as copies, since the loop variables and the sorted
        // list are gone by the time of the click.
        connect(row, &QAbstractButton::clicked, this, [self, connection, session = s.name] {
          if (self) self->connectToServer(connection, session);
        });
        cardColumn->addWidget(row);
      }
      auto* add = new AppButton(ButtonVariant::outlined, Glyph::add, text("connectionsNewSession", "New project"), card);
      add->setObjectName(QStringLiteral("connection-new-project"));
      connect(add, &QAbstractButton::clicked, this, [self, &container, connection, names] {
        if (!self) return;
        // The lambda captures nothing and gets its values as parameters on purpose. Parameters are
        // copied into the coroutine frame, whereas captures live in the lambda object, which is
        // destroyed at the end of this statement while the dialog is still open. The container
        // remains a reference.
        spawn([](QPointer<ConnectionsScreen> self, ProviderContainer& container, Connection connection,
                 QStringList names) -> QCoro::Task<void> {
          const std::optional<QString> name = co_await showNewSessionDialog(self, container, names);
          // The page may have been closed while the dialog was up, so self is tested before the
          // call through it. A cancelled dialog ends here as well.
          if (!self || !name || name->isEmpty()) co_return;
          co_await self->createProject(connection, *name);
        }(self, container, connection, names), "connections.new_project");
      });
      cardColumn->addWidget(add);
      auto* actions = new QHBoxLayout;
      auto* edit = new AppButton(ButtonVariant::text, Glyph::edit, text("commonEdit", "Edit"), card);
      edit->setObjectName(QStringLiteral("connection-edit"));
      connect(edit, &QAbstractButton::clicked, this, [self, connection] {
        if (self) self->editConnection(connection);
      });
      auto* del = new AppButton(ButtonVariant::text, account ? Glyph::unlink : Glyph::deleteForever,
                                account ? QStringLiteral("Remove") : text("commonDelete", "Delete"), card);
      del->setObjectName(QStringLiteral("connection-delete"));
      del->setForegroundRole(ColorRole::error);
      connect(del, &QAbstractButton::clicked, this, [self, connection] {
        if (self) spawn(self->deleteConnection(connection), "connections.delete");
      });
      actions->addWidget(edit, 1);
      actions->addWidget(del, 1);
      cardColumn->addLayout(actions);
    }
    list->addWidget(card);
  }
  // Takes the spare height so that a short list stays at the top instead of spreading out.
  list->addStretch(1);
  scroll->setWidget(page);
  return scroll;
}

void ConnectionsScreen::showSortSheet() {
  if (!consumer()) return;
  ProviderContainer& container = consumer()->container();
  OverlayHost* host = OverlayHost::of(this);
  if (!host) host = new OverlayHost(window());
  // The current choice is read once for the check mark, which is enough because picking an option
  // closes the sheet.
  const ConnectionSortOption chosen = container.state(connectionSortProvider);
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("connections-sort-sheet"));
  auto* col = new QVBoxLayout(sheet);
  col->addWidget(new ThemedLabel(dlString(container, QStringLiteral("connectionsSortTitle"), QStringLiteral("Sort")),
                                 sizedRole(AppTheme::dark().text.titleLarge, 16, true), ColorRole::text, sheet));
  // Each entry pairs an option with a text key and its English fallback; the array order is the
  // order on the sheet.
  const std::pair<ConnectionSortOption, std::pair<const char*, const char*>> options[] = {
      {ConnectionSortOption::nameAsc, {"connectionsSortNameAsc", "Name (A–Z)"}},
      {ConnectionSortOption::nameDesc, {"connectionsSortNameDesc", "Name (Z–A)"}},
      {ConnectionSortOption::lastConnectedDesc, {"connectionsSortRecent", "Recently connected"}},
      {ConnectionSortOption::lastConnectedAsc, {"connectionsSortOldest", "Oldest connection"}},
  };
  for (const auto& [option, label] : options) {
    const QString text = dlString(container, QString::fromLatin1(label.first), QString::fromUtf8(label.second));
    auto* tile = new AppButton(ButtonVariant::text, option == chosen ? Glyph::check : Glyph::none, text, sheet);
    tile->setObjectName(QStringLiteral("connections-sort-%1").arg(int(option)));
    if (option == chosen) tile->setForegroundRole(ColorRole::primary);
    connect(tile, &QAbstractButton::clicked, sheet, [sheet, &container, option = option] {
      // The choice is stored before the sheet closes. The handler uses the sheet and the container
      // but not the screen, so it does not depend on the page still being there.
      container.read(connectionSortProvider).set(option);
      OverlayHost::close(sheet);
    });
    col->addWidget(tile);
  }
  ProviderScope::attach(sheet, &container);
  applyThemeToTree(sheet, container.read(appThemeProvider));
  (void)host->showModalBottomSheet(sheet);
}

void ConnectionsScreen::addConnection() {
  if (!consumer()) return;
  ProviderContainer& container = consumer()->container();
  consoleLog(kConnectionsLogTag, QStringLiteral("open add sheet"));
  Future<void> closed = AddMachineSheet::show(this);
  // The sheet's future carries no result, so the saved connections are reloaded after each
  // closing, whether or not a machine was added. Only the container is captured, as the page may
  // be gone by then.
  closed.whenComplete([&container] { container.invalidate(connectionsProvider); });
}

void ConnectionsScreen::editConnection(const Connection& connection) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator || !consumer()) return;
  ProviderContainer& container = consumer()->container();
  consoleLog(kConnectionsLogTag, QStringLiteral("edit ") + connection.id);
  auto result = navigator->push(new ConnectionFormScreen(connection.id), QStringLiteral("connection-form"));
  // The form ends with true after a save and with an empty value when cancelled, so only a real
  // save causes a reload.
  result.whenComplete([&container, result]() mutable {
    QVariant saved;
    try {
      // Reading the result rethrows an exception held in the future. It is caught here and leaves
      // the value invalid, which is treated like a cancel.
      saved = result.await_resume();
    } catch (const std::exception&) {
    }
    if (saved.isValid() && saved.toBool()) container.invalidate(connectionsProvider);
  });
}

// Opens the machine, at a given project if one is named. Without a name no session is touched and
// the router gets empty options, leaving the choice of target to it.
void ConnectionsScreen::connectToServer(const Connection& connection, const std::optional<QString>& sessionName) {
  if (!consumer()) return;
  ProviderContainer& container = consumer()->container();
  // Started without waiting, so writing the time does not hold up the opening.
  spawn(container.read(connectionsProvider).updateLastConnected(connection.id), "connections.last_connected");
  if (sessionName) container.read(meshStateProvider).touchSession(connection.id, *sessionName);
  PaneOpenOptions options;
  options.sessionName = sessionName;
  // If no router is provided nothing opens, though the connection time and the session touch above
  // have already been recorded.
  if (PaneOpenRouter* router = container.read(paneOpenRouterProvider))
    spawn(router->open(this, connection.id, std::move(options)), "connections.open");
}

// Takes its arguments by value because they are used again after waiting, when the caller's copies
// may no longer exist.
QCoro::Task<void> ConnectionsScreen::createProject(Connection connection, QString sessionName) {
  QPointer<ConnectionsScreen> self(this);
  ProviderContainer& container = consumer()->container();
  // An empty text means success. Both ways of failing, a refusing reply and a thrown
  // GridActionFailure, fill it in, so there is a single place below that reports the problem.
  QString failure;
  try {
    const QString node = GridActions(container).hubNodeFor(connection);
    Json input = Json::object();
    input["nodeIp"] = json::toStd(node);
    input["sessionName"] = json::toStd(sessionName);
    const std::optional<Json> reply =
        co_await container.read(hubProvider).sendRunRoutine(std::move(input), QString::fromUtf8("create_tmux_session"));
    // The fallback text serves replies that do not bring a message of their own.
    if (!gridRoutineSucceeded(reply)) failure = gridRoutineMessage(reply, QString::fromUtf8("Could not create project"));
  } catch (const GridActionFailure& e) {
    failure = e.message();
  }
  // If the page was closed during the request, the project may exist on the hub but is neither
  // announced nor opened.
  if (!self) co_return;
  if (!failure.isEmpty()) {
    snack(failure);
    co_return;
  }
  (void)co_await container.read(hubProvider).fetchTreeSnapshot();
  // Reached after the hub tree has been fetched again, so the new project has had a chance to
  // appear there before it is opened. The result of that fetch is ignored, and the second wait
  // makes a second test of self necessary.
  if (self) self->connectToServer(connection, sessionName);
}

QCoro::Task<void> ConnectionsScreen::deleteConnection(Connection connection) {
  QPointer<ConnectionsScreen> self(this);
  ProviderContainer& container = consumer()->container();
  // A machine granted by the account takes the other route, because removing just the local record
  // would leave it on the account. Everything after this branch deals with machines that exist as
  // a local record.
  const std::optional<QString> machineId =
      ConnectionsNotifier::grantedMachineIdFor(connection, accountMachines(container));
  if (machineId) {
    co_await deregisterMachine(connection, *machineId);
    co_return;
  }
  const QString language = connectionsLanguage(container);
  const QString body = language.startsWith(QLatin1String("zh"))   ? QString::fromUtf8("确定要删除「%1」吗？").arg(connection.name)
                       : language.startsWith(QLatin1String("ja")) ? QString::fromUtf8("「%1」を削除してもよろしいですか？").arg(connection.name)
                                                                  : QString::fromUtf8("Are you sure you want to delete \"%1\"?").arg(connection.name);
  const QString title = dlString(container, QString::fromUtf8("connectionsDeleteTitle"), QString::fromUtf8("Delete machine?"));
  const QString cancel = dlString(container, QString::fromUtf8("commonCancel"), QString::fromUtf8("Cancel"));
  const QString confirm = dlString(container, QString::fromUtf8("commonDelete"), QString::fromUtf8("Delete"));
  // Nothing has been changed up to this point, so declining leaves the secrets and the record
  // untouched.
  const bool yes = co_await showActionConfirmDialog(this, container, title, body, cancel, confirm);
  if (!yes) co_return;
  // Every secret of the machine goes with it, not only its password.
  SecureStorageService secrets(*container.read(secureStoreBridgeProvider));
  // Secrets go before the record, while the connection still appears in the list. A failure here
  // is logged and does not stop the record from being removed.
  const auto removed = co_await secrets.deleteConnectionSecretsFor(connection.id);
  if (!removed) consoleLog(kConnectionsLogTag, QString::fromUtf8("secret removal failed for ") + connection.id);
  (void)co_await container.read(connectionsProvider).remove(connection.id);
  // From the confirmation on, the work uses the container and the coroutine's own copy of the
  // connection, so closing the page does not interrupt it. Only the message needs the page.
  if (self) self->snack(connection.name + QString::fromUtf8(" deleted"));
}

QCoro::Task<void> ConnectionsScreen::deregisterMachine(Connection connection, QString machineId) {
  QPointer<ConnectionsScreen> self(this);
  ProviderContainer& container = consumer()->container();
  const QString body = QString::fromUtf8(
                           "\"%1\" will be removed from this account. If other accounts also use it, it keeps running for "
                           "them and its files are untouched — you just lose access. If you are the last one using it, "
                           "its daemon is disconnected and can be re-enrolled later.")
                           .arg(machineId);
  const QString title = dlString(container, QString::fromUtf8("connectionsRemoveMachine"), QString::fromUtf8("Remove machine?"));
  const QString cancel = dlString(container, QString::fromUtf8("commonCancel"), QString::fromUtf8("Cancel"));
  const QString confirm = dlString(container, QString::fromUtf8("terminalHandoffRemove"), QString::fromUtf8("Remove"));
  // The body above tells the user what happens to other accounts before this question is answered;
  // declining ends here with nothing sent to the hub.
  const bool yes = co_await showActionConfirmDialog(this, container, title, body, cancel, confirm);
  if (!yes) co_return;
  // The hub is asked before local data is touched. If it refuses, the record and secrets are still
  // in place and the user can try again.
  const AuthResult<Json> answer = co_await container.read(authProvider).revokeMachine(machineId);
  if (!answer) {
    if (self) self->snack(QString::fromUtf8("Could not remove ") + machineId + QString::fromUtf8(": ") + answer.error().toString());
    co_return;
  }
  // The hub has taken it off the account; the local clean-up is best effort.
  SecureStorageService secrets(*container.read(secureStoreBridgeProvider));
  // The record's removal below is attempted even if this step fails, and a failure of either is
  // logged instead of shown.
  if (!co_await secrets.deleteConnectionSecretsFor(connection.id))
    consoleLog(kConnectionsLogTag, QString::fromUtf8("secret removal failed for ") + connection.id);
  if (!co_await container.read(connectionsProvider).remove(connection.id))
    consoleLog(kConnectionsLogTag, QString::fromUtf8("saving the list without ") + connection.id + QString::fromUtf8(" failed"));
  // The account record still lists the machine that was just revoked, so both providers are
  // discarded to be built again.
  container.invalidate(accountInfoProvider);
  container.invalidate(daemonAutoUpdateProvider);
  // The wording depends on the hub's answer, which says whether other accounts still use the
  // machine or its daemon was retired.
  if (self) self->snack(machineRemovedText(machineId, answer.value()));
}

}  // namespace wendrake
