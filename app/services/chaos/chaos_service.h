#pragma once
// The fault-injection service as this client has it: built without fault
// injection, so its profile stays off and changing it does nothing.

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

// In this order; compared by name.
enum class ChaosProfile { off, flaky, partition, slow, nuclear };

QString chaosProfileName(ChaosProfile profile);
// The profile whose name equals `name` exactly, else off.
ChaosProfile chaosProfileFromName(const QString& name);

class ChaosService {
 public:
  static ChaosService& instance();
  // Writes "[CHAOS] init() builtIn=false" and nothing else.
  static QCoro::Task<void> init();

  // Whether fault injection can be switched on in this build: never.
  bool available() const { return false; }
  // Whether fault injection is switched on: never.
  bool enabled() const { return false; }
  ChaosProfile profile() const { return ChaosProfile::off; }
  // Completes at once; the profile stays off.
  QCoro::Task<void> setProfile(ChaosProfile profile);
};

}  // namespace wendrake
