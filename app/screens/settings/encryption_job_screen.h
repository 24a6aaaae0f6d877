#pragma once
// The account encryption page: whether the hub keeps the account's content sealed at
// rest, the progress of a running conversion, and the one-way start of it. While a
// shown status is converting, the status is read again every 3 s; polling stops at
// the first shown status that is not converting and when the page goes away.

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/screens/settings/settings_page_kit.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class EncryptionJobScreen : public RebuildingSettingsPage {
 public:
  static constexpr Millis kPollInterval{3000};
  static constexpr Millis kResultSnackDuration{4000};

  explicit EncryptionJobScreen(QWidget* parent = nullptr);
  ~EncryptionJobScreen() override;

  bool polling() const { return timer_ != nullptr; }
  bool busy() const { return busy_; }

 protected:
  QString pageTitle(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _ensurePolling(bool on);
  QCoro::Task<void> _confirmAndEncrypt();

  std::unique_ptr<Timer> timer_;
  bool busy_ = false;
  // Whether the status shown last was converting; a page shown again resumes polling.
  bool shownMigrating_ = false;
  AliveFlag alive_;
};

// Fixed object names of the views' elements.
inline constexpr const char* kEncEncryptedName = "enc-encrypted";
inline constexpr const char* kEncPhaseName = "enc-phase";
inline constexpr const char* kEncNotYetName = "enc-not-yet";
inline constexpr const char* kEncProtectButtonName = "enc-protect-btn";

}  // namespace wendrake
