#include "app/services/license_service.h"

#include <vector>

#include <QFile>

namespace wendrake {

namespace {

struct LicenseCollectors {
  std::vector<LicenseCollector> collectors;
  bool registered = false;
};

LicenseCollectors& licenseCollectors() {
  static LicenseCollectors all;
  return all;
}

QString readLicenseAsset(const char* name) {
  QFile file(QStringLiteral(":/assets/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

struct LicenseSource {
  const char* package;
  const char* asset;
};

constexpr LicenseSource kFontLicenses[] = {
    {"HackGen Console", "assets/fonts/HackGenConsole-LICENSE.txt"},
    {"UDEV Gothic NF", "assets/fonts/UDEVGothicNF-LICENSE.txt"},
    {"JetBrains Mono", "assets/fonts/JetBrainsMono-LICENSE.txt"},
    {"Noto Sans Symbols 2", "assets/fonts/NotoSansSymbols2-LICENSE.txt"},
};

void collectWendrakeLicenses(const LicenseSink& sink) {
  const QString origin = readLicenseAsset("NOTICE") + QStringLiteral("\n\n") + readLicenseAsset("LICENSE");
  if (!sink(LicenseEntry{QStringLiteral("Ferrox (origin project)"), origin})) return;
  for (const LicenseSource& source : kFontLicenses) {
    if (!sink(LicenseEntry{QString::fromLatin1(source.package), readLicenseAsset(source.asset)})) return;
  }
}

}  // namespace

void LicenseRegistry::addCollector(LicenseCollector collector) {
  licenseCollectors().collectors.push_back(std::move(collector));
}

int LicenseRegistry::collectorCount() { return static_cast<int>(licenseCollectors().collectors.size()); }

void LicenseRegistry::collect(const LicenseSink& sink) {
  bool more = true;
  const LicenseSink guarded = [&](const LicenseEntry& entry) {
    more = more && sink(entry);
    return more;
  };
  for (const LicenseCollector& collector : licenseCollectors().collectors) {
    if (!more) return;
    collector(guarded);
  }
}

void LicenseRegistry::reset() { licenseCollectors() = {}; }

void LicenseService::registerLicenses() {
  LicenseCollectors& all = licenseCollectors();
  if (all.registered) return;
  all.registered = true;
  LicenseRegistry::addCollector(collectWendrakeLicenses);
}

void LicenseService::resetForTests() { LicenseRegistry::reset(); }

}  // namespace wendrake
