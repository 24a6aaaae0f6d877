/*
 * Keeps one process-wide set of version values and formats it for display. init() asks the host
 * for the build number and then the name, reads the changelog preference, and stores everything
 * through set(). The getters read that same storage, so they show the loading text until init()
 * has finished its last wait.
 */
#include "app/services/version_info.h"

#include "runtime/channels/method_channel.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

struct VersionValues {
  std::optional<QString> version;
  std::optional<qint64> buildNumber;
  std::optional<QString> changelog;
};

// A function-local static is created on first use, so the values exist even when read during
// static initialisation.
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
  // With build 27, "1.4.27" and "1.4.2+27" stay as they are and "1.4.2" gains the suffix. The
  // suffixed text contains "build 27", so passing it through again changes nothing.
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
  // Replaces the whole struct, so an absent argument clears the earlier value.
  versionValues() = {std::move(version), buildNumber, std::move(changelog)};
}

QCoro::Task<void> VersionInfo::init(Messenger* messenger, PreferenceStore* prefs) {
  std::optional<QString> version = QStringLiteral("UNKNOWN");
  std::optional<qint64> build;
  if (messenger) {
    MethodChannel channel(QString::fromLatin1(kUpdaterChannel), messenger);
    const MethodResult buildAnswer = co_await channel.invokeMethod(QStringLiteral("getBuildNumber"));
    // Null is a valid answer meaning no build number; a value of another type stops the exchange.
    const bool buildOk = buildAnswer.isSuccess() && (buildAnswer.value().isNull() || buildAnswer.value().integer());
    if (buildOk) {
      const MethodResult nameAnswer = co_await channel.invokeMethod(QStringLiteral("getVersionName"));
      const bool nameOk = nameAnswer.isSuccess() && (nameAnswer.value().isNull() || nameAnswer.value().string());
      if (nameOk) {
        // Assigned only once both answers are good. Build 27 with a null name gives "UNKNOWN+27",
        // but a failed name request gives plain "UNKNOWN" with no build.
        build = buildAnswer.value().integer();
        const QString* name = nameAnswer.value().string();
        version = versionFromHost(name ? std::optional<QString>(*name) : std::nullopt, build);
      }
    }
  }
  std::optional<QString> changelog;
  if (prefs) changelog = prefs->getString(QString::fromLatin1(kVersionChangelogKey));
  set(std::move(version), build, std::move(changelog));
}

void VersionInfo::reset() { versionValues() = {}; }

}  // namespace wendrake
