#include "app/services/chaos/chaos_service.h"

#include <array>

#include "runtime/core/log.h"

namespace wendrake {

namespace {
constexpr std::array<ChaosProfile, 5> kChaosProfiles = {ChaosProfile::off, ChaosProfile::flaky, ChaosProfile::partition,
                                                        ChaosProfile::slow, ChaosProfile::nuclear};
}  // namespace

QString chaosProfileName(ChaosProfile profile) {
  switch (profile) {
    case ChaosProfile::off:
      return QStringLiteral("off");
    case ChaosProfile::flaky:
      return QStringLiteral("flaky");
    case ChaosProfile::partition:
      return QStringLiteral("partition");
    case ChaosProfile::slow:
      return QStringLiteral("slow");
    case ChaosProfile::nuclear:
      return QStringLiteral("nuclear");
  }
  return QStringLiteral("off");
}

ChaosProfile chaosProfileFromName(const QString& name) {
  for (ChaosProfile p : kChaosProfiles) {
    if (chaosProfileName(p) == name) return p;
  }
  return ChaosProfile::off;
}

ChaosService& ChaosService::instance() {
  static ChaosService service;
  return service;
}

QCoro::Task<void> ChaosService::init() {
  consoleLog(u"CHAOS", QStringLiteral("init() builtIn=false"), LogLevel::debug);
  co_return;
}

QCoro::Task<void> ChaosService::setProfile(ChaosProfile) { co_return; }

}  // namespace wendrake
