#pragma once
// One file path, image path or URL that a pane's output mentioned, as the pane asset
// ledger keeps it, with the rules that label, classify and filter it.

#include <optional>

#include <QList>
#include <QString>

namespace wendrake {

enum class PaneAssetKind { path, url, image };

// "path", "url", "image".
QString paneAssetKindName(PaneAssetKind kind);
std::optional<PaneAssetKind> paneAssetKindFromName(const QString& name);

struct PaneAsset {
  PaneAssetKind kind = PaneAssetKind::path;
  QString target;
  qint64 firstSeenAtMs = 0;
  qint64 lastSeenAtMs = 0;
  qint64 occurrences = 1;
  bool operator==(const PaneAsset&) const = default;

  // The kind's name, a zero character and the target.
  QString key() const;
  // A URL's host and path ("/" dropped); a path's last segment.
  QString displayLabel() const;
  // Image when the extension (the text cut before a ":" after position 1) is a
  // picture's, else path.
  static PaneAssetKind classifyPath(const QString& text);
  // Build output, caches, temporary and system folders, logs, locks, env files,
  // screenshots; never a URL.
  bool isLikelyNoise() const;
  bool isFile() const { return kind != PaneAssetKind::url; }
};

// What of a target may be kept or leave the device: a URL without its user
// information, query and fragment (they often carry tokens), anything else whole.
QString curationSafeTarget(const PaneAsset& asset);

}  // namespace wendrake
