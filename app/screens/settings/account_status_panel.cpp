/*
 * Turns one AuthState into an icon, two texts and a colour role, and shows them as a single row
 * inside a card. accountStatusLook makes that choice twice: the constructor calls it without a
 * container and gets the built-in English texts, then render calls it with the scope's container
 * to put the localized ones in the same row. The state is fixed at construction, so a new state
 * needs a new panel.
 */
#include "app/screens/settings/account_status_panel.h"

#include <QVBoxLayout>

#include "app/components/app_card.h"
#include "app/components/list_row.h"
#include "app/components/themed_text.h"
#include "app/providers/l10n_source.h"
#include "app/utils/user_facing_error.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

AccountStatusLook accountStatusLook(const AuthState& state, ProviderContainer* container) {
  auto t = [container](const char* key, const QString& fallback) {
    return container ? dlString(*container, QString::fromLatin1(key), fallback) : fallback;
  };
  // An empty string counts as missing, just like an unset optional.
  auto nonEmpty = [](const std::optional<QString>& v) { return v && !v->isEmpty(); };
  switch (state.status) {
    case AuthStatus::restoring:
      return {Glyph::sync, t("accountStatusRestoring", QStringLiteral("Restoring account")),
              t("accountStatusRestoringBody", QStringLiteral("Checking saved session")), ColorRole::secondary};
    case AuthStatus::unauthenticated:
      return {Glyph::personOff, t("accountStatusNotSignedIn", QStringLiteral("Not signed in")),
              t("authStatusUnauthBody", humanizeError(state.error, QStringLiteral("Sign in to connect your computers."))),
              ColorRole::muted};
    case AuthStatus::signingIn:
      return {Glyph::sync, t("accountStatusSigningIn", QStringLiteral("Signing in")),
              t("onbConnectingWendrake", QStringLiteral("Connecting to Wendrake")), ColorRole::secondary};
    case AuthStatus::authenticated: {
      // The first usable name wins: an empty username with the account id "a1" shows "a1", and
      // with neither set the general session text appears.
      QString subtitle = nonEmpty(state.username)    ? *state.username
                         : nonEmpty(state.accountId) ? *state.accountId
                                                     : t("accountStatusSessionActive", QStringLiteral("Account session active"));
      return {Glyph::verifiedUser, t("accountStatusSignedIn", QStringLiteral("Signed in")), subtitle, ColorRole::primary};
    }
    case AuthStatus::revoked:
      return {Glyph::lockClock, t("accountStatusSessionExpired", QStringLiteral("Session expired")),
              t("authStatusRevokedBody", humanizeError(state.error, QStringLiteral("Sign in again to continue"))),
              ColorRole::error};
    case AuthStatus::accountRequired:
      return {Glyph::lock, t("onbAccountRequired", QStringLiteral("Account required")),
              t("authStatusAccountRequiredBody", humanizeError(state.error, QStringLiteral("Sign in to Wendrake."))),
              ColorRole::error};
  }
  // The switch has no default, so a status without a case of its own ends here with empty texts,
  // and render then hides the subtitle.
  return {Glyph::info, {}, {}, ColorRole::muted};
}

AccountStatusPanel::AccountStatusPanel(AuthState state, QWidget* parent) : ScopedView(parent), state_(std::move(state)) {
  setObjectName(QStringLiteral("accountStatusPanel"));
  auto* outer = edgeColumn(this);
  auto* card = new AppCard(this);
  outer->addWidget(card);
  // Reads state_ and not the parameter, which was moved from in the initializer list.
  const AccountStatusLook look = accountStatusLook(state_);
  row_ = new ListRow(look.glyph, look.role, look.title, look.subtitle, card);
  card->body()->addWidget(row_);
  // Comes last because render uses row_ without a null check.
  bindScope();
}

void AccountStatusPanel::render(Consumer& c) {
  const AccountStatusLook look = accountStatusLook(state_, &c.container());
  row_->leading()->setGlyph(look.glyph, look.role);
  row_->title()->setText(look.title);
  row_->subtitle()->setText(look.subtitle);
  row_->subtitle()->setVisible(!look.subtitle.isEmpty());
}

}  // namespace wendrake
