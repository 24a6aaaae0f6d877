#pragma once
// The one-time privacy disclosure a signed-in account sees in place of the home
// content while its record asks for it: what the service does with the user's
// data, one optional consent (session content for model training), recorded with
// the hub before the home screen is let through.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include "app/components/scoped_view.h"
#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"


namespace wendrake {

class AppButton;
class AppSwitch;
struct AccountRecordValue;
struct AuthState;

// The account id whose panel was finished in this run; memory only, set only by
// the panel. Kept for the life of the container, which also bounds the consent
// record that outlives the panel on the fast path.
class PrivacyPanelAcknowledged final : public Notifier<std::optional<QString>> {
 public:
  void acknowledge(std::optional<QString> accountId) { setState(std::move(accountId)); }
  AliveToken aliveToken() const { return alive_.token(); }

 private:
  AliveFlag alive_;
};
extern NotifierProvider<PrivacyPanelAcknowledged> privacyPanelAcknowledgedProvider;  // keepAlive

// Signed in, the record loaded and asking for the panel, and not acknowledged for
// this account.
bool privacyPanelIsDue(const AuthState& auth, const AccountRecordValue& account,
                       const std::optional<QString>& acknowledgedFor);

// Object names, for tests.
inline constexpr const char* kPrivacyTrainingSwitchName = "privacyPanelTrainingSwitch";
inline constexpr const char* kPrivacyContinueName = "privacyPanelContinue";
inline constexpr const char* kPrivacySaveFailedName = "privacyPanelSaveFailed";
inline constexpr const char* kPrivacyEncryptionCardName = "privacyPanelEncryptionCard";

class PrivacyOnboardingPanel : public ScopedView<> {
 public:
  explicit PrivacyOnboardingPanel(QWidget* parent = nullptr);
  ~PrivacyOnboardingPanel() override;

  bool trainingChoice() const { return training_; }
  bool touched() const { return touched_; }
  bool loaded() const { return loaded_; }
  bool saving() const { return saving_; }
  bool saveFailed() const { return saveFailed_; }

  // Records the choice and acknowledges the panel; ignored while saving.
  QCoro::Task<void> _finish();

 protected:
  void render(Consumer& c) override;

 private:
  QCoro::Task<void> _loadPreference();
  void _sync();

  bool training_ = false;
  bool touched_ = false;
  bool loaded_ = false;
  bool loadedValue_ = false;
  bool saving_ = false;
  bool saveFailed_ = false;
  bool loadStarted_ = false;

  QWidget* encryptionCard_;
  AppSwitch* switch_;
  QWidget* saveFailedLine_;
  AppButton* button_;
  QString saveLabel_, offLabel_;
};

}  // namespace wendrake
