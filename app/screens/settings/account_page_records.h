#pragma once
// What the account page and the privacy panel read of the account: the account
// record from the hub (loading, failed or loaded), read ("/v1/auth/me") through the
// account API. The machines' auto-update switches and the newest daemon build come
// from their own holders, which the machine rows watch.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/auth/account_records.h"
#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// The account record as an asynchronous value. `reloading` marks a refresh that
// keeps the previous content on screen until its answer arrives.
struct AccountRecordValue {
  enum class Phase { loading, error, data };
  Phase phase = Phase::loading;
  std::optional<AccountInfo> info;  // data: none when nobody is signed in
  QString error;                    // error: the failure's text
  bool reloading = false;

  bool loaded() const { return phase == Phase::data && info.has_value(); }
  bool operator==(const AccountRecordValue&) const = default;
};

struct AccountPageRecords {
  AccountRecordValue account;
  bool operator==(const AccountPageRecords&) const = default;
};

class AccountPageRecordsNotifier : public Notifier<AccountPageRecords> {
 public:
  // Without a token the record is "none" at once; with one it is fetched on a
  // later turn from `httpBase`.
  AccountPageRecordsNotifier(QString httpBase, QString accessToken);
  // For stand-ins that publish their own records.
  explicit AccountPageRecordsNotifier(AccountPageRecords initial);
  ~AccountPageRecordsNotifier() override;

  // Reads the record again, keeping what is shown until the answer; never fails.
  virtual QCoro::Task<void> refresh();

 protected:
  void publish(AccountPageRecords next) { setState(std::move(next)); }

 private:
  QCoro::Task<void> _fetch(quint64 serial);

  QString base_;
  QString token_;
  quint64 serial_ = 0;
  AliveFlag alive_;
};

// Rebuilt (showing loading) whenever the account session changes.
extern NotifierProvider<AccountPageRecordsNotifier> accountPageRecordsProvider;

}  // namespace wendrake
