#pragma once
// The release notes of the installed build in a modal bottom sheet: shown once per
// build after sign-in (when the build has notes), and on demand from the version row.
// The highest build whose notes were closed is kept in "whats_new_last_seen_build".

#include <optional>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QWidget;

namespace wendrake {

inline constexpr char kWhatsNewLastSeenBuildKey[] = "whats_new_last_seen_build";

class WhatsNewSheet {
 public:
  // Opens the sheet when the build is known and above the stored marker and has
  // notes, and `context` is still shown; stores the build once it is closed.
  static QCoro::Task<void> showIfNeeded(QWidget* context);
  // Completes when the sheet is closed. Without arguments: the built-in notes (empty
  // when none) and build (0 when none).
  static QCoro::Task<void> show(QWidget* context, std::optional<QString> changelog = std::nullopt,
                                std::optional<qint64> buildNumber = std::nullopt);
};

// The notes as bullets: split at line breaks, trimmed, empty lines dropped, a
// leading "- " taken off.
QStringList whatsNewBullets(const QString& changelog);

// Object names, for tests.
inline constexpr const char* kWhatsNewSheetName = "whatsNewSheet";
inline constexpr const char* kWhatsNewBadgeName = "whatsNewBuildBadge";
inline constexpr const char* kWhatsNewGotItName = "whatsNewGotIt";
inline constexpr const char* kWhatsNewBulletName = "whatsNewBullet";

}  // namespace wendrake
