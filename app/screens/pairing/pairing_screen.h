#pragma once
// Adds a computer to the signed-in account by the 8-character code that the pairing
// command shows on that computer. Above the code the pairing command itself, fetched
// from the configured hub. The account token goes only to the configured hub: a pair
// link that names another hub shows that hub and refuses to claim until the user
// switches hubs in settings.

#include <memory>
#include <optional>

#include <QString>

#include "app/components/scoped_view.h"
#include "runtime/async/alive.h"

class QCheckBox;

namespace QCoro {
template <typename T>
class Task;
}

namespace wendrake {

struct PairingRequest;
class AppButton;
class ThemedLabel;
class PairingCodeInput;
class PairCommandCard;

inline constexpr int kPairingCodeLength = 8;

// Upper-cased, every character outside A-Z and 0-9 removed; not shortened.
QString normalizePairingCode(const QString& text);

// The message for a failed claim, from the failure's text form; the first row of
// the table whose text occurs in it decides.
struct PairingErrorText {
  QString key;
  QString english;
};
PairingErrorText pairingErrorText(const QString& failure);

// Whether two hub WebSocket addresses reach the same HTTP origin (scheme, host, port).
bool sameHubOrigin(const QString& wsA, const QString& wsB);

// Object names, for tests.
inline constexpr const char* kPairingCodeFieldName = "pairingCodeField";
inline constexpr const char* kPairingConnectName = "pairingConnect";
inline constexpr const char* kPairingPasteName = "pairingPaste";
inline constexpr const char* kPairingKeepHistoryName = "pairingKeepHistory";
inline constexpr const char* kPairingErrorName = "pairingError";
inline constexpr const char* kPairingSuccessName = "pairingSuccess";
inline constexpr const char* kPairingOtherHubName = "pairingOtherHub";
inline constexpr const char* kPairingSignInCardName = "pairingSignInCard";

class PairingScreen : public ScopedView<> {
 public:
  // Without a request: an empty code and the configured hub.
  explicit PairingScreen(QWidget* parent = nullptr);
  explicit PairingScreen(const PairingRequest& request, QWidget* parent = nullptr);
  ~PairingScreen() override;

  // Claims the code in the field (Connect, Enter, and the 8th character).
  void claim();
  bool isBusy() const { return busy_; }
  std::optional<QString> errorText() const { return error_; }

 protected:
  void render(Consumer& c) override;

 private:
  void buildPage(const QString& initialCode);
  void paste();
  void refresh();
  bool claimedShown() const;
  QCoro::Task<void> _claim(AliveToken alive);

  std::optional<QString> linkHubUrl_;  // a link's hub, when it is not the configured one
  bool busy_ = false;
  std::optional<QString> error_;
  std::optional<QString> success_;
  std::optional<QString> claimedCode_;

  QWidget* pairingBlock_ = nullptr;
  QWidget* signInCard_ = nullptr;
  PairingCodeInput* codeInput_ = nullptr;
  AppButton* paste_ = nullptr;
  AppButton* connect_ = nullptr;
  QCheckBox* keepHistory_ = nullptr;
  ThemedLabel* errorLabel_ = nullptr;
  QWidget* successCard_ = nullptr;
  ThemedLabel* successLabel_ = nullptr;
  PairCommandCard* commandCard_ = nullptr;
  AliveFlag alive_;
};

}  // namespace wendrake
