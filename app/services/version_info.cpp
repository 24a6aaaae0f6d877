#include "app/services/version_info.h"

namespace wendrake {

namespace {

struct VersionValues {
  std::optional<QString> version;
  std::optional<qint64> buildNumber;
  std::optional<QString> changelog;
};

VersionValues& versionValues() {
  static VersionValues values;
  return values;
}

}  // namespace

QString VersionInfo::version() { return versionValues().version.value_or(QStringLiteral("loading...")); }

std::optional<qint64> VersionInfo::buildNumber() { return versionValues().buildNumber; }

std::optional<QString> VersionInfo::changelog() { return versionValues().changelog; }

QString VersionInfo::versionWithBuild() { return versionWithBuild(version(), buildNumber()); }

QString VersionInfo::versionWithBuild(const std::optional<QString>& version, std::optional<qint64> build) {
  const QString v = version.value_or(QStringLiteral("loading..."));
  if (!build) return v;
  const QString n = QString::number(*build);
  if (v.endsWith(QLatin1Char('.') + n) || v.contains(QLatin1Char('+') + n) ||
      v.contains(QStringLiteral("build ") + n)) {
    return v;
  }
  return v + QStringLiteral(" \u00B7 build ") + n;
}

QString VersionInfo::versionFromHost(const std::optional<QString>& name, std::optional<qint64> build) {
  if (name && !name->isEmpty()) return *name;
  if (!build) return QStringLiteral("UNKNOWN");
  return QStringLiteral("UNKNOWN+") + QString::number(*build);
}

void VersionInfo::set(std::optional<QString> version, std::optional<qint64> buildNumber,
                      std::optional<QString> changelog) {
  versionValues() = {std::move(version), buildNumber, std::move(changelog)};
}

void VersionInfo::reset() { versionValues() = {}; }

}  // namespace wendrake
