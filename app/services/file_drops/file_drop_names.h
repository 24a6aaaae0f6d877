#pragma once
// The naming rules shared by the file-drop paths: a file name made safe, its split
// into stem and extension, and a free local name in a folder.

#include <utility>

#include <QString>

namespace wendrake {

inline constexpr int kFileDropNameLimit = 160;
inline constexpr int kFileDropNameCandidates = 100;

// Trimmed; runs of slashes, backslashes and control characters become "-"; white
// space collapsed to one blank; `fallback` when nothing is left; cut to 160 characters.
QString fileDropSafeName(const QString& name, const QString& fallback = QStringLiteral("shared-file"));
// Split at the last "."; a dot at the first position starts no extension. The
// extension keeps its dot.
std::pair<QString, QString> fileDropStemAndExtension(const QString& name);
// The n-th candidate of the free-name rule: the name itself for 1, else stem-n + ext.
QString fileDropCandidate(const QString& name, int n);
// The first candidate in `folder` that does not exist, of name, name-2 ... name-100,
// else stem-<milliseconds now> + extension. `name` must already be safe.
QString freeLocalFilePath(const QString& folder, const QString& name);
// Only A-Z, a-z, 0-9, ".", "_" and "-" kept; every other run becomes "-". A result
// of dots alone (or nothing) is prefixed with "share", so it never leaves its folder.
QString fileDropSafePathSegment(const QString& text);

}  // namespace wendrake
