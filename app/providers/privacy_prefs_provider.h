#pragma once
// The account's privacy preferences, held on the hub. Each setter publishes its
// change at once and writes it back; a failed write reverts only that setter's
// field. The local-only mode is mirrored into the settings, where it gates the
// diagnostic switch.

#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class HttpClient;
class ProviderContainer;

struct PrivacyPrefs {
  bool aiContextOnHub = true;
  bool voiceAudioRetention = true;
  bool adaptiveChipsTraining = true;
  bool localOnlyMode = false;

  Json toJson() const;
  // Throws std::runtime_error when a present value is not a boolean.
  static PrivacyPrefs fromJson(const Json& object);
  bool operator==(const PrivacyPrefs&) const = default;
};

class PrivacyPrefsNotifier final : public Notifier<PrivacyPrefs> {
 public:
  static constexpr Millis kRequestTimeout{8'000};
  static constexpr Millis kEraseTimeout{90'000};

  // Publishes the defaults and loads on a later turn.
  explicit PrivacyPrefsNotifier(ProviderContainer& container);
  ~PrivacyPrefsNotifier() override;

  QCoro::Task<bool> load();
  QCoro::Task<void> setAiContextOnHub(bool value);
  QCoro::Task<void> setVoiceAudioRetention(bool value);
  QCoro::Task<void> setAdaptiveChipsTraining(bool value);
  QCoro::Task<void> setLocalOnly(bool value);
  // An answer with an "error" member on failure; never fails.
  QCoro::Task<Json> eraseMyData();

 private:
  QCoro::Task<void> _put(bool PrivacyPrefs::*field, bool value);
  void _reconcileLocalOnly();

  ProviderContainer& container_;
  std::unique_ptr<HttpClient> http_;
  AliveFlag alive_;
};

extern NotifierProvider<PrivacyPrefsNotifier> privacyPrefsProvider;  // keepAlive

}  // namespace wendrake
