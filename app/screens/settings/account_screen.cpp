/*
 * Builds the account page: a title above a scrolling column that holds a status panel and, below
 * it, either the sign-in form or the signed-in section. The constructor lays out the fixed frame,
 * and render swaps the column's content when the auth state changes. buildSignedIn assembles the
 * ID rows, the panels made by the parts provider, and the pairing and sign-out buttons. Signing
 * out does not touch the widgets directly; the page follows the auth state that results.
 */
#include "app/screens/settings/account_screen.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_card.h"
#include "app/components/list_row.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/screens/settings/account_auth_form.h"
#include "app/screens/settings/account_devices_panel.h"
#include "app/screens/settings/account_machines_panel.h"
#include "app/screens/settings/account_status_panel.h"
#include "app/screens/settings/settings_landing.h"
#include "app/providers/l10n_source.h"
#include "app/screens/pairing/install_command_screen.h"
#include "app/screens/pairing/pairing_screen.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"

namespace wendrake {
namespace {

constexpr int kAccountPageMaxWidth = 720;
constexpr int kAccountPagePadding = 16;

ListRow* accountIdRow(const char* objectName, Glyph glyph, const QString& title, const QString& id, QWidget* parent) {
  auto* row = new ListRow(glyph, ColorRole::primary, title, id, parent);
  row->setObjectName(QString::fromLatin1(objectName));
  // Lets the user select the ID with the mouse and copy it.
  row->subtitle()->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return row;
}

}  // namespace

// Holds factories rather than widgets, so each rebuild of the signed-in section gets fresh panels.
// The section copes with an empty factory: a panel is left out, and the pairing button is
// disabled.
Provider<AccountPageParts> accountPagePartsProvider(
    "accountPageParts",
    [](Ref&) {
      return AccountPageParts{
          .pairingScreen = []() -> QWidget* { return new PairingScreen; },
          .installCommandScreen = []() -> QWidget* { return new InstallCommandScreen; },
          .devicesPanel = [](const AuthState& state) -> QWidget* { return new DevicesPanel(state.deviceId); },
          .machinesPanel = [](const AuthState&) -> QWidget* { return new MachinesPanel; },
      };
    },
    Lifetime::keepAlive);

AccountScreen::AccountScreen(std::optional<QString> landingLeaf, QWidget* parent)
    : ScopedView(parent), landing_(std::make_unique<SettingsLanding>(this, std::move(landingLeaf))) {
  setObjectName(QStringLiteral("accountScreen"));
  auto* outer = edgeColumn(this, 0);
  auto* title = new ThemedText(QStringLiteral("accountTitle"), QStringLiteral("Account"),
                               sizedRole(AppTheme::dark().text.titleLarge, 22), ColorRole::text, this);
  title->setObjectName(QStringLiteral("accountTitle"));
  // The text draws from its own left edge, so the padding is the row's margin.
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(kAccountPagePadding, kAccountPagePadding, kAccountPagePadding, 8);
  titleRow->addWidget(title);
  outer->addLayout(titleRow);
  scroll_ = edgeScrollArea(this);
  scroll_->setObjectName(QString::fromLatin1(kAccountScrollName));
  outer->addWidget(scroll_, 1);
  auto* content = new QWidget(scroll_);
  content->setMaximumWidth(kAccountPageMaxWidth);
  scroll_->setWidget(content);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(kAccountPagePadding, 8, kAccountPagePadding, kAccountPagePadding);
  column_->setSpacing(12);
  // The stretch stays last and pushes the content to the top. Inserting at 0 and then at 1 puts
  // the status panel and the section above it, and the stretch ends up at index 2.
  column_->addStretch(1);
  // Bound last, because render inserts into column_ and uses landing_.
  bindScope();
}

AccountScreen::~AccountScreen() = default;

void AccountScreen::render(Consumer& c) {
  // Comes before the early return below, so it runs on every render, even when the auth state is
  // unchanged.
  landing_->scheduleLanding();
  const AuthState state = c.watch(authProvider);
  (void)c.watch(accountPagePartsProvider);
  // An equal state leaves the widgets alone, so a repeated render does not throw away the panels
  // and what they show.
  if (shown_ == state) return;
  shown_ = state;

  delete panel_;
  panel_ = new AccountStatusPanel(state);
  column_->insertWidget(0, panel_);

  if (state.status == AuthStatus::authenticated) {
    delete form_;
    // Built before the old section goes: the landing wrappers move across, so a
    // rebuild keeps their flash.
    QWidget* next = buildSignedIn(c, state);
    delete signedIn_;
    signedIn_ = next;
    column_->insertWidget(1, signedIn_);
  } else {
    delete signedIn_;
    // The form keeps its fields and step through every state but signed in.
    if (!form_) {
      form_ = new AccountAuthForm;
      column_->insertWidget(1, form_);
    }
  }
}

// Returns the section without a parent; the caller must insert it in the column, which takes
// ownership. An ID that is missing or empty gets no row.
QWidget* AccountScreen::buildSignedIn(Consumer& c, const AuthState& state) {
  auto* section = new QWidget;
  section->setObjectName(QString::fromLatin1(kAccountSignedInName));
  auto* column = edgeColumn(section, 12);
  auto t = [&c](const char* key, const char* fallback) {
    return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  };
  if (state.accountId && !state.accountId->isEmpty()) {
    column->addWidget(accountIdRow(kAccountIdRowName, Glyph::badge, t("accountIdLabel", "Account ID"), *state.accountId,
                                   section));
  }
  if (state.deviceId && !state.deviceId->isEmpty()) {
    column->addWidget(accountIdRow(kAccountDeviceIdRowName, Glyph::devices, t("accountDeviceIdLabel", "Device ID"),
                                   *state.deviceId, section));
  }
  const AccountPageParts parts = c.read(accountPagePartsProvider);
  if (parts.devicesPanel) {
    // A factory may return null, and then neither the panel nor its landing wrapper is added.
    if (QWidget* devices = parts.devicesPanel(state)) column->addWidget(landing_->landing(QStringLiteral("devices"), devices));
  }
  if (parts.machinesPanel) {
    if (QWidget* machines = parts.machinesPanel(state)) {
      column->addWidget(landing_->landing(QStringLiteral("account_machines"), machines));
    }
  }

  auto* pair = new AppButton(ButtonVariant::outlined, Glyph::qrScanner, t("accountPairMachine", "Connect a computer"),
                             section);
  pair->setObjectName(QString::fromLatin1(kAccountPairName));
  pair->setEnabled(static_cast<bool>(parts.pairingScreen));
  // The factory is captured by copy, because parts ends with this method while the click comes
  // later.
  connect(pair, &QAbstractButton::clicked, this, [this, make = parts.pairingScreen] {
    Navigator* nav = Navigator::of(this);
    // The navigator is tested before make() runs, so no screen is created without a place to push
    // it.
    if (nav && make) (void)nav->push(make(), QStringLiteral("pairing"));
  });
  column->addWidget(pair);

  auto* signOut = new AppButton(ButtonVariant::filled, Glyph::signOut, t("accountSignOut", "Sign out"));
  signOut->setObjectName(QString::fromLatin1(kAccountSignOutName));
  connect(signOut, &QAbstractButton::clicked, this, [this] {
    // The consumer is looked up at click time instead of capturing c, which is only a reference
    // passed to render. Without a consumer the click does nothing.
    if (Consumer* consumer = this->consumer()) spawn(consumer->read(authProvider).logout(), "account sign-out");
  });
  column->addWidget(landing_->landing(QStringLiteral("sign_out"), signOut));
  return section;
}

}  // namespace wendrake
