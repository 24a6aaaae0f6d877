#pragma once
// The version of the running program, read once at start-up. Process-wide values:
// written only by the start-up read (or a test), read anywhere.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class Messenger;
class PreferenceStore;

inline constexpr char kUpdaterChannel[] = "io.vornix.wendrake/updater";
inline constexpr char kVersionChangelogKey[] = "version_changelog";

class VersionInfo {
 public:
  // "loading..." until the start-up read has set it.
  static QString version();
  static std::optional<qint64> buildNumber();
  static std::optional<QString> changelog();

  // The version with " · build N" appended unless it already names the build.
  static QString versionWithBuild();
  static QString versionWithBuild(const std::optional<QString>& version, std::optional<qint64> build);

  // The version as the host reported it: a present, non-empty name wins; otherwise
  // "UNKNOWN", or "UNKNOWN+N" when a build number is known.
  static QString versionFromHost(const std::optional<QString>& name, std::optional<qint64> build);

  // The start-up read: "getBuildNumber" then "getVersionName" over the updater
  // channel (a host that does not answer, or a wrong answer, gives "UNKNOWN"), then
  // the changelog preference. Either may be null. Never fails.
  static QCoro::Task<void> init(Messenger* messenger, PreferenceStore* prefs);

  // Sets every value at once; the start-up read and tests call it.
  static void set(std::optional<QString> version, std::optional<qint64> buildNumber,
                  std::optional<QString> changelog);
  // Back to the state before start-up (tests).
  static void reset();
};

}  // namespace wendrake
