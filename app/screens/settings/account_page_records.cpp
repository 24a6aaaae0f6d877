/*
 * Loads the signed-in account's record and publishes it as loading, data or error. The constructor
 * starts the first read and refresh starts later ones; both go through _fetch, which drops its
 * answer when the notifier is gone or a newer serial has been given out. An empty token means
 * signed out, and no request is sent.
 */
#include "app/screens/settings/account_page_records.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/auth/auth_client.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<AccountPageRecordsNotifier> accountPageRecordsProvider(
    "accountPageRecords", [](Ref& ref) {
      const AuthState& auth = ref.watch(authProvider);
      const bool signedIn = auth.status == AuthStatus::authenticated && auth.hasAccessToken();
      return std::make_unique<AccountPageRecordsNotifier>(
          signedIn ? hubHttpBase(ref.read(hubUrlProvider)) : QString(), signedIn ? auth.token() : QString());
    });

AccountPageRecordsNotifier::AccountPageRecordsNotifier(QString httpBase, QString accessToken)
    : base_(std::move(httpBase)), token_(std::move(accessToken)) {
  if (token_.isEmpty()) {
    setState(AccountPageRecords{.account = {.phase = AccountRecordValue::Phase::data}});
    return;
  }
  // The serial is taken now, not in the microtask: if refresh runs first it takes 2, and the
  // answer to read 1 is dropped.
  const quint64 serial = ++serial_;
  scheduleMicrotask([this, serial, alive = alive_.token()] {
    if (alive) spawn(_fetch(serial), "account record");
  });
}

// token_ stays empty here, so refresh returns at once and leaves the given records alone.
AccountPageRecordsNotifier::AccountPageRecordsNotifier(AccountPageRecords initial) : Notifier(std::move(initial)) {}

AccountPageRecordsNotifier::~AccountPageRecordsNotifier() = default;

QCoro::Task<void> AccountPageRecordsNotifier::refresh() {
  if (token_.isEmpty()) co_return;
  AccountPageRecords next = state();
  next.account.reloading = true;
  setState(std::move(next));
  co_await _fetch(++serial_);
}

QCoro::Task<void> AccountPageRecordsNotifier::_fetch(quint64 serial) {
  const AliveToken alive = alive_.token();
  const AuthClient client(base_);
  const QString token = token_;
  AuthResult<AccountInfo> result = co_await client.me(token);
  // A later refresh overtakes this answer.
  if (!alive || serial != serial_) co_return;
  AccountPageRecords next = state();
  next.account.reloading = false;
  if (result) {
    next.account.phase = AccountRecordValue::Phase::data;
    next.account.info = std::move(result).value();
    next.account.error.clear();
  } else {
    // info keeps the last loaded record, but loaded() is false until a read succeeds.
    next.account.phase = AccountRecordValue::Phase::error;
    next.account.error = result.error().toString();
  }
  setState(std::move(next));
}

}  // namespace wendrake
