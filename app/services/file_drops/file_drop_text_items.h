#pragma once
// The Markdown note made of a shared text: its title, its text and where it is
// written. Notes go to a folder of their share under a free name, so two notes of
// one title both survive.

#include <optional>

#include <QDateTime>
#include <QString>

#include "app/services/file_drops/url_download.h"
#include "runtime/core/result.h"

namespace wendrake {

struct SharedTextNote {
  QString title;
  QString text;  // trimmed
  QDateTime receivedAt;
  std::optional<QString> sourcePackage;
  std::optional<UrlDownloadCandidate> download;
};

// The subject when it is not blank; for a single web address the host and its last
// path segment; else the first 8 words; "shared-text" when nothing is left.
QString titleForSharedText(const QString& text, const std::optional<QString>& subject, bool singleWebAddress);
// Line feeds become blanks and every "#" is escaped; trimmed.
QString escapeMarkdownTitle(const QString& title);
// Heading, the share's facts, then the text in a fenced block; every line ends with
// a line feed.
QString markdownForSharedText(const SharedTextNote& note);
// Writes `markdown` as UTF-8 into `folder` (made with its parents) under the first
// free name of `name`, never over an existing file. The path written, or the error.
Result<QString, QString> writeSharedTextNote(const QString& folder, const QString& name, const QString& markdown);

}  // namespace wendrake
