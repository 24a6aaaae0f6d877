/*
 * Builds the widgets shown in place of the grid's content. gridStatusBody turns a body kind and
 * the current input into a DiscoveryStateSpec, and buildDiscoveryState lays that out as a
 * scrollable page of badge, texts, buttons and an optional footer. The no-panes body passes a
 * MachineStatusList as its footer, whose rows get label and colour from machineStatusForEntry.
 * Theme colours arrive through applyTheme, so the badge starts out gray. Nothing here follows
 * later changes of the input: a new state needs a newly built body.
 */
#include "app/screens/command_grid/grid_status_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/color_dot.h"
#include "app/components/paint_helpers.h"
#include "app/screens/command_grid/command_grid_state.h"
#include "app/screens/command_grid/machine_entries.h"
#include "app/utils/user_facing_error.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kBadgeSize = 72;
constexpr int kBadgeIconSize = 34;
constexpr int kStatusMaxWidth = 560;
constexpr int kDotSize = 8;

// The round badge with the status icon and, while something runs, a ring around it.
class StatusBadge : public QWidget, public Themed {
 public:
  StatusBadge(Glyph icon, bool error, bool progress, QWidget* parent) : QWidget(parent), icon_(icon), error_(error),
                                                                          progress_(progress) {
    // The 72 pixel disc sits 6 pixels in from each edge of an 84 pixel square, which leaves room
    // for the ring outside it.
    setFixedSize(kBadgeSize + 12, kBadgeSize + 12);
    setObjectName(QStringLiteral("grid-status-badge"));
    setProperty("showsProgress", progress);
  }
  void applyTheme(const ThemeData& theme) override {
    // Errors keep one fixed red in every theme; the other states follow the theme's primary
    // colour.
    colour_ = error_ ? QColor::fromRgba(kGridErrorColor) : theme.colors.primary;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(6, 6, kBadgeSize, kBadgeSize);
    QColor fill = colour_;
    fill.setAlphaF(0.12);
    paintDisc(p, disc, fill);
    if (progress_) {
      p.setPen(QPen(colour_, 2.5));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree from three o'clock, and a negative span
      // runs clockwise. The arc starts at twelve o'clock and covers 110 degrees, so it ends 20
      // degrees past three o'clock. Its rectangle runs from 2 to 82; half of the 2.5 wide pen
      // takes it to 83.25, still inside the 84 pixel widget.
      p.drawArc(QRectF(2, 2, kBadgeSize + 8, kBadgeSize + 8), 90 * 16, -110 * 16);
    }
    // (72 - 34) / 2 gives 19 pixels on each side, which centres the icon in the disc.
    const qreal inset = (kBadgeSize - kBadgeIconSize) / 2.0;
    paintGlyph(p, icon_, colour_, disc.adjusted(inset, inset, -inset, -inset));
  }

 private:
  Glyph icon_;
  bool error_;
  bool progress_;
  QColor colour_ = Qt::gray;
};

// The callback is copied into the connection, so the action may be a temporary or die with its
// spec. The button is also the context object, which ends the connection with it. An action
// without a callback gives a button that does nothing when clicked.
AppButton* actionButton(ButtonVariant variant, const GridAction& action, const QString& name, QWidget* parent) {
  auto* button = new AppButton(variant, action.icon, action.label, parent);
  button->setObjectName(name);
  QObject::connect(button, &QAbstractButton::clicked, button, [run = action.run] {
    if (run) run();
  });
  return button;
}

}  // namespace

QString cleanStatusText(const QString& text) {
  QString out = text;
  // The pair has to go before the single characters, or a Windows line break would turn into two
  // blanks instead of one.
  out.replace(QLatin1String("\r\n"), QLatin1String(" "));
  out.replace(QLatin1Char('\n'), QLatin1Char(' '));
  out.replace(QLatin1Char('\r'), QLatin1Char(' '));
  // Trimming before measuring keeps outer blanks from using up the limit. A text of 180 characters
  // passes whole; one of 181 becomes 177 plus three dots, which is 180 again.
  out = out.trimmed();
  if (out.size() > kStatusTextMaxLength) out = out.left(kStatusTextMaxLength - 3) + QStringLiteral("...");
  return out;
}

QWidget* buildDiscoveryState(const DiscoveryStateSpec& spec, QWidget* footer) {
  auto* scroll = edgeScrollArea();
  scroll->setObjectName(QStringLiteral("grid-status"));
  auto* page = new QWidget;
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(24, 40, 24, 40);
  outer->addStretch(1);
  // Centred by stretches, not by an alignment flag, so wrapped texts get their height.
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  auto* inner = new QWidget(page);
  inner->setMaximumWidth(kStatusMaxWidth);
  inner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The block gets four of six shares of the width until its maximum stops it. With 900 pixels to
  // divide its share would be 600, so it stays at 560 and the two side stretches split the other
  // 340.
  centre->addWidget(inner, 4);
  centre->addStretch(1);
  outer->addLayout(centre);
  // Twice as much spare height goes below the block as above it, so it sits higher than the
  // middle: of 300 spare pixels, 100 are on top.
  outer->addStretch(2);
  auto* column = edgeColumn(inner, 12);

  auto* badge = new StatusBadge(spec.icon, spec.isError, spec.showProgress, page);
  column->addWidget(badge, 0, Qt::AlignHCenter);
  auto* title = new QLabel(spec.title, page);
  title->setObjectName(QStringLiteral("grid-status-title"));
  QFont bold = title->font();
  bold.setPointSizeF(bold.pointSizeF() * 1.35);
  bold.setBold(true);
  title->setFont(bold);
  title->setAlignment(Qt::AlignHCenter);
  title->setWordWrap(true);
  column->addWidget(title);
  if (!spec.kicker.isEmpty()) {
    auto* kicker = new QLabel(spec.kicker, page);
    kicker->setObjectName(QStringLiteral("grid-status-kicker"));
    kicker->setAlignment(Qt::AlignHCenter);
    column->addWidget(kicker);
  }
  auto* message = new QLabel(spec.message, page);
  message->setObjectName(QStringLiteral("grid-status-message"));
  message->setAlignment(Qt::AlignHCenter);
  message->setWordWrap(true);
  column->addWidget(message);

  // The secondary action is looked at only inside this block, so a spec that sets it without a
  // primary shows no button for it.
  if (spec.primary) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(actionButton(ButtonVariant::filled, *spec.primary, QStringLiteral("grid-status-primary"), page));
    if (spec.secondary) {
      buttons->addWidget(
          actionButton(ButtonVariant::outlined, *spec.secondary, QStringLiteral("grid-status-secondary"), page));
    }
    buttons->addStretch(1);
    column->addSpacing(6);
    column->addLayout(buttons);
  }
  if (spec.textAction) {
    column->addWidget(actionButton(ButtonVariant::text, *spec.textAction, QStringLiteral("grid-status-text-action"), page),
                      0, Qt::AlignHCenter);
  }
  if (footer) {
    footer->setParent(page);
    column->addSpacing(12);
    column->addWidget(footer, 0, Qt::AlignHCenter);
  }
  // The scroll area takes over the page, so deleting the returned widget frees the whole body, the
  // footer included.
  scroll->setWidget(page);
  return scroll;
}

// The tree test comes first because an empty session list says nothing before the tree has
// arrived; such an entry is still being discovered, not without projects. Leaving the colour out
// marks the status for the theme's primary colour.
MachineStatus machineStatusForEntry(const MachineEntry& entry) {
  if (!entry.hasTree) return {QStringLiteral("Discovering"), std::nullopt};
  if (!entry.sessions.isEmpty()) return {QStringLiteral("No work items yet"), QColor::fromRgba(kGridWaitingColor)};
  return {QStringLiteral("No projects"), QColor::fromRgba(kGridWaitingColor)};
}

// Builds the rows once from the entries and keeps no reference to them. With 8 entries there are
// five rows with four dividers between them, then a fifth divider and "+3 more servers waiting".
// With 5 or fewer the closing line is left out and moreText stays empty.
MachineStatusList::MachineStatusList(const QList<MachineEntry>& entries, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("grid-machine-status-list"));
  setMaximumWidth(kMachineStatusListMaxWidth);
  setMinimumWidth(std::min(kMachineStatusListMaxWidth, 360));
  auto* column = edgeColumn(this, 0);
  auto divider = [this, column] {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("grid-machine-status-divider"));
    column->addWidget(line);
  };
  for (const MachineEntry& entry : entries) {
    // rows_ counts the finished rows, so it serves both as the limit and as the test for the first
    // row, which gets no divider above it.
    if (rows_ == kMachineStatusListRows) break;
    if (rows_ > 0) divider();
    const MachineStatus status = machineStatusForEntry(entry);
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("grid-machine-status-row"));
    // The status is kept on the row as properties because applyTheme has no access to the entries
    // and must find each row's colour again.
    row->setProperty("statusLabel", status.label);
    row->setProperty("statusPrimary", !status.colour.has_value());
    if (status.colour) row->setProperty("statusColour", *status.colour);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 8, 4, 8);
    // Gray fills in until applyTheme runs for a status that has no colour of its own.
    line->addWidget(new ColorDot(kDotSize, status.colour.value_or(Qt::gray), row), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* name = new QLabel(entry.connection.name, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    names->addWidget(name);
    // A machine without a node key shows its name a second time, so the row keeps its two lines.
    auto* key = new QLabel(entry.connection.nodeKey().value_or(entry.connection.name), row);
    key->setObjectName(QStringLiteral("muted"));
    names->addWidget(key);
    line->addLayout(names, 1);
    auto* label = new QLabel(status.label, row);
    label->setObjectName(QStringLiteral("grid-machine-status-label"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setWordWrap(true);
    line->addWidget(label);
    column->addWidget(row);
    ++rows_;
  }
  if (entries.size() > kMachineStatusListRows) {
    divider();
    more_ = QStringLiteral("+") + QString::number(entries.size() - kMachineStatusListRows) +
            QStringLiteral(" more servers waiting");
    auto* more = new QLabel(more_, this);
    more->setObjectName(QStringLiteral("grid-machine-status-more"));
    more->setContentsMargins(4, 8, 4, 8);
    column->addWidget(more);
  }
}

// Finds the parts by object name and reads the colour back from the row's properties, so the names
// and properties set in the constructor must change together with this method. Rows flagged
// statusPrimary follow the theme. The others keep their own colour, but their label receives it
// only here, so the method matters for them too.
void MachineStatusList::applyTheme(const ThemeData& theme) {
  for (QWidget* row : findChildren<QWidget*>(QStringLiteral("grid-machine-status-row"))) {
    const QColor colour =
        row->property("statusPrimary").toBool() ? theme.colors.primary : row->property("statusColour").value<QColor>();
    if (auto* dot = row->findChild<ColorDot*>()) dot->setColor(colour);
    if (auto* label = row->findChild<QLabel*>(QStringLiteral("grid-machine-status-label"))) {
      QPalette pal = label->palette();
      pal.setColor(QPalette::WindowText, colour);
      label->setPalette(pal);
    }
  }
  for (QLabel* muted : findChildren<QLabel*>(QStringLiteral("muted"))) {
    QPalette pal = muted->palette();
    pal.setColor(QPalette::WindowText, theme.mutedText);
    muted->setPalette(pal);
  }
}

QWidget* gridStatusBody(GridBody kind, const GridStatusInput& in, const QList<MachineEntry>& entries,
                        const GridStatusActions& actions, const GridTextLookup& text) {
  // Shared by the connecting and the unreachable hub states, so both offer the same retry.
  const GridAction retryHub{text("commandGridRetry", "Retry"), Glyph::refresh, actions.retryHub};
  switch (kind) {
    case GridBody::checkingAccount:
      return buildDiscoveryState({.icon = Glyph::verifiedUser,
                        .title = text("commandGridCheckingAccount", "Checking account"),
                        .message = text("commandGridCheckingAccountMessage",
                                        "Restoring the account session before loading machines."),
                        .showProgress = true}, nullptr);
    case GridBody::checkingMachineAccess:
      return buildDiscoveryState({.icon = Glyph::devices,
                        .title = text("commandGridCheckingMachineAccess", "Checking machine access"),
                        .message = text("commandGridCheckingMachineAccessMessage",
                                        "Loading the machines granted to this account."),
                        .showProgress = true}, nullptr);
    // The error text is not one of the fixed messages and may be long or hold line breaks, so it
    // is reduced to a single line of at most 180 characters.
    case GridBody::recordFailed:
      return buildDiscoveryState({.icon = Glyph::error,
                        .title = text("commandGridCouldNotLoadMachines", "Could not load machines"),
                        .message = cleanStatusText(in.accountError),
                        .isError = true,
                        .primary = GridAction{text("commandGridRetry", "Retry"), Glyph::refresh,
                                              actions.retryAccount},
                        .secondary = GridAction{text("commandGridAccount", "Account"), Glyph::person, actions.openAccount}}, nullptr);
    case GridBody::loadingServers:
      return buildDiscoveryState({.icon = Glyph::server,
                        .title = text("commandGridLoadingServers", "Loading servers"),
                        .message = text("commandGridLoadingServersMessage",
                                        "Reading saved connections before project discovery starts."),
                        .showProgress = true}, nullptr);
    case GridBody::serversFailed:
      return buildDiscoveryState({.icon = Glyph::error,
                        .title = text("commandGridCouldNotLoadServers", "Could not load servers"),
                        .message = in.serversError,
                        .isError = true,
                        .primary = GridAction{text("commandGridRetry", "Retry"), Glyph::refresh, actions.retryServers}}, nullptr);
    // Covers two situations: the account has machines but none is connected, or there are no
    // computers yet. Both are a state of waiting, so neither is flagged as an error.
    case GridBody::empty: {
      const bool reachable = in.reachableMachines;
      DiscoveryStateSpec spec{
          .icon = Glyph::server,
          .title = reachable ? text("commandGridNoReachableComputers", "No reachable computers")
                             : text("commandGridNoComputersYet", "No computers yet"),
          .message = reachable ? text("commandGridNoReachableComputersMessage",
                                      "This account can reach computers, but none of them is connected right now.")
                               : text("commandGridNoComputersYetMessage",
                                      "Connect a computer to run its terminals and agents from here."),
          .kicker = text("commandGridWaitingForComputers", "Waiting for a computer"),
          .textAction = GridAction{text("commandGridManualSetup", "Manual setup"), Glyph::settings, actions.openAccount}};
      // Without canAddMachine there is no primary button; the manual setup link still shows, since
      // a text action does not depend on a primary one.
      if (in.canAddMachine)
        spec.primary = GridAction{text("commandGridAddYourFirstComputer", "Add a computer"), Glyph::add, actions.addMachine};
      return buildDiscoveryState(spec, nullptr);
    }
    case GridBody::noPanes:
    case GridBody::signedOut: {
      // Both kinds fill the same spec and meet at one build call. Only the no-panes branch creates
      // a footer; signed out passes null.
      const bool signIn = kind == GridBody::signedOut;
      DiscoveryStateSpec spec;
      QWidget* footer = nullptr;
      if (signIn) {
        spec.icon = Glyph::lock;
        // A revoked sign-in gets its own title; with every other status the body says that an
        // account is required.
        spec.title = in.authStatus == AuthStatus::revoked ? text("commandGridSignInAgain", "Sign in again")
                                                        : text("commandGridAccountRequired", "Account required");
        spec.message = humanizeError(in.authError, text("commandGridSignInToLoadMachines",
                                                      "Sign in to load the machines for this account."));
        spec.isError = true;
        spec.primary = GridAction{text("commandGridSignIn", "Sign in"), Glyph::signIn, actions.openAccount};
        spec.secondary = GridAction{text("commandGridRetryHub", "Retry hub"), Glyph::refresh,
                                    actions.reconnectHub};
      } else {
        // Created without a parent; the build call at the end of this case hands it to the page,
        // so a return added in between would leak it.
        footer = new MachineStatusList(entries);
        spec.showProgress = true;
        // This button shows only beside a primary action, which each of the three hub branches
        // below sets.
        if (in.canAddMachine)
          spec.secondary = GridAction{text("commandGridAddServer", "Add Server"), Glyph::add, actions.addMachine};
        // The order decides. A healthy hub wins even if an error is still set, an unhealthy one
        // without an error counts as connecting, and only an unhealthy one with an error is
        // unreachable.
        if (in.hubHealthy) {
          spec.icon = Glyph::terminal;
          spec.title = text("commandGridLookingForSessions", "Looking for projects");
          spec.message = text("commandGridHubConnectedWaiting",
                              "The hub is connected. Wendrake is waiting for work items or recent terminal activity "
                              "from your configured servers.");
          spec.primary = GridAction{text("commandGridStartSession", "Start a project"), Glyph::add,
                                    actions.startProject};
        } else if (!in.hubError) {
          spec.icon = Glyph::hub;
          spec.title = text("commandGridConnectingToHub", "Connecting to hub");
          spec.message = text("commandGridReconnectingToHub",
                              "Wendrake is reconnecting to the hub. Work items will appear here as soon as the mesh "
                              "is reachable.");
          spec.primary = retryHub;
        } else {
          spec.icon = Glyph::hub;
          spec.title = text("commandGridHubUnreachable", "Hub is unreachable");
          spec.message = humanizeError(cleanStatusText(*in.hubError),
                                       text("commandGridCouldNotReachHub", "Wendrake could not reach the hub. Retrying…"));
          // showProgress was set above and stays on, so the badge turns red but keeps its ring, in
          // line with the fallback message that says it is retrying.
          spec.isError = true;
          spec.primary = retryHub;
        }
      }
      return buildDiscoveryState(spec, footer);
    }
    // A GridBody value added later ends up here and yields null, and the default keeps the
    // compiler from warning about the absent case. Callers must be ready for null.
    default:
      return nullptr;
  }
}

}  // namespace wendrake
