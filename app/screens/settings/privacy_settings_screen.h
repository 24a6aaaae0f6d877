#pragma once
// The privacy page: whether the account's stored content is encrypted (with the
// way into the encryption page), local-only mode, the three cloud features, the
// two capture controls of this device, erasing the account's server data and how
// long the server keeps each kind of data. Every control shows and changes state
// that its owner publishes; the page keeps none of its own. Opened on one of its
// row ids, it scrolls to that row once and flashes it.

#include <array>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/screens/settings/settings_page_kit.h"

namespace wendrake {

class ProviderContainer;
class SettingsLanding;

class PrivacySettingsScreen : public RebuildingSettingsPage {
 public:
  // The landing row ids, in page order.
  static constexpr std::array<const char*, 8> kRowIds{"encryption_status", "local_only",       "ai_context", "voice_audio_retention",
                                                      "chips_training",    "session_recording", "push_log",   "delete_data"};

  explicit PrivacySettingsScreen(std::optional<QString> landingFocusKey = std::nullopt, QWidget* parent = nullptr);
  ~PrivacySettingsScreen() override;

  SettingsLanding& landing() { return *landing_; }

 protected:
  QString pageTitle(Consumer& c) override;
  void beforeBuild(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<SettingsLanding> landing_;
};

// Asks, then erases the account's server data and reports the outcome on the
// page's snack bars (also when the page was left meanwhile).
QCoro::Task<void> _confirmAndErase(QWidget* page, ProviderContainer& container);
// Uploads this device's diagnostic log and reports the outcome likewise.
QCoro::Task<void> _pushDiagnosticLog(QWidget* page, ProviderContainer& container);

// The retention summary, in page order.
struct RetentionRow {
  const char* label;
  const char* period;
};
inline constexpr std::array<RetentionRow, 5> kRetentionSummary{{
    {"Conversation text (titles, narration)", "30 days"},
    {"Session recordings", "14 days"},
    {"Voice audio", "7 days"},
    {"Diagnostic logs", "14\u201330 days"},
    {"Adaptive-chips training", "90 days"},
}};

// Object names, for tests.
inline constexpr const char* kPrivacyEncryptionInfoName = "privacyEncryptionInfo";
inline constexpr const char* kPrivacyEncryptionHeaderName = "privacyEncryptionHeader";
// Rows are "privacyRow-<id>".
QString privacyRowName(const QString& id);

}  // namespace wendrake
