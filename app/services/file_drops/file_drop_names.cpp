/*
 * Pure string rules, apart from freeLocalFilePath, which asks the disk and the clock. Candidates
 * are built on the stem and extension split, so a counter lands before the extension. Names must
 * be made safe first, because the folder path is joined to them by plain concatenation.
 */
#include "app/services/file_drops/file_drop_names.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "runtime/clock/clock.h"

namespace wendrake {

QString fileDropSafeName(const QString& name, const QString& fallback) {
  static const QRegularExpression separators(QStringLiteral("[/\\\\\\x{0000}-\\x{001F}]+"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QString safe = name.trimmed();
  // Runs before the blank step, so an inner tab or line feed becomes "-" rather than a blank.
  safe.replace(separators, QStringLiteral("-"));
  safe.replace(blanks, QStringLiteral(" "));
  if (safe.isEmpty()) safe = fallback;
  return safe.left(kFileDropNameLimit);
}

std::pair<QString, QString> fileDropStemAndExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Covers both no dot (-1) and a leading one (0): ".profile" stays whole, while "a.tar.gz" splits
  // into "a.tar" and ".gz".
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

QString fileDropCandidate(const QString& name, int n) {
  if (n <= 1) return name;
  const auto [stem, extension] = fileDropStemAndExtension(name);
  return stem + QLatin1Char('-') + QString::number(n) + extension;
}

QString freeLocalFilePath(const QString& folder, const QString& name) {
  for (int n = 1; n <= kFileDropNameCandidates; ++n) {
    const QString path = folder + QLatin1Char('/') + fileDropCandidate(name, n);
    if (!QFileInfo::exists(path)) return path;
  }
  // Reached when all 100 candidates exist. This path is not looked up, so a caller still has to
  // open it as a new file.
  const auto [stem, extension] = fileDropStemAndExtension(name);
  return folder + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(Clock::current().wallMillis()) + extension;
}

QString fileDropSafePathSegment(const QString& text) {
  static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9._-]+"));
  QString segment = text;
  segment.replace(outside, QStringLiteral("-"));
  // "." and ".." would name the folder itself or its parent.
  static const QRegularExpression onlyDots(QStringLiteral("^\\.*$"));
  if (onlyDots.match(segment).hasMatch()) segment = QStringLiteral("share") + segment;
  return segment;
}

}  // namespace wendrake
