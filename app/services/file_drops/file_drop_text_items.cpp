/*
 * Builds the note for a shared text in separate steps: choose a title, render the Markdown, write
 * the bytes. The first two are pure string work. The last touches the disk and relies on opening
 * the file as new, not on the free-name lookup before it, to protect existing notes.
 */
#include "app/services/file_drops/file_drop_text_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "app/services/file_drops/file_drop_names.h"

namespace wendrake {

QString titleForSharedText(const QString& text, const std::optional<QString>& subject, bool singleWebAddress) {
  if (subject && !subject->trimmed().isEmpty()) return subject->trimmed();
  if (singleWebAddress) {
    const QUrl url(text.trimmed());
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Host "h" with path "/docs/guide/" gives "h guide", since empty segments are skipped; without
    // a path the host stands alone.
    return (url.host() + (segments.isEmpty() ? QString() : QLatin1Char(' ') + segments.last())).trimmed();
  }
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // replace() edits in place, so it works on a copy and leaves the caller's text as it was.
  const QStringList words = QString(text).replace(blanks, QStringLiteral(" ")).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString title = words.mid(0, 8).join(QLatin1Char(' '));
  return title.isEmpty() ? QStringLiteral("shared-text") : title;
}

QString escapeMarkdownTitle(const QString& title) {
  QString out = title;
  // A line feed would end the heading early and spill the rest of the title into the body.
  out.replace(QLatin1Char('\n'), QLatin1Char(' '));
  out.replace(QLatin1Char('#'), QStringLiteral("\\#"));
  return out.trimmed();
}

QString markdownForSharedText(const SharedTextNote& note) {
  QString out;
  const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
  line(QStringLiteral("# ") + escapeMarkdownTitle(note.title));
  line(QString());
  line(QStringLiteral("- Shared at: ") + note.receivedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
  if (note.sourcePackage && !note.sourcePackage->isEmpty()) line(QStringLiteral("- Source: `%1`").arg(*note.sourcePackage));
  if (note.download) {
    // Left out when it equals the shared text, where the line would only repeat it.
    if (!note.download->resolvedUrl.isEmpty() && note.download->resolvedUrl != note.text) {
      line(QStringLiteral("- Resolved URL: ") + note.download->resolvedUrl);
    }
    line(QStringLiteral("- Downloaded file: `%1`").arg(note.download->filename));
    if (note.download->contentType) line(QStringLiteral("- MIME type: `%1`").arg(*note.download->contentType));
  }
  line(QString());
  line(QStringLiteral("```text"));
  line(note.text.trimmed());
  line(QStringLiteral("```"));
  return out;
}

Result<QString, QString> writeSharedTextNote(const QString& folder, const QString& name, const QString& markdown) {
  if (!QDir().mkpath(folder)) return fail(QStringLiteral("Cannot create the note folder ") + folder);
  const QByteArray bytes = markdown.toUtf8();
  // A name taken between the check and the open is tried again under the next one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const QString path = freeLocalFilePath(folder, name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      // The path existing now means its name was taken after the lookup, so the next round picks
      // another; any other failure is reported at once.
      if (QFileInfo::exists(path)) continue;
      return fail(QStringLiteral("Cannot write the note %1: %2").arg(path, file.errorString()));
    }
    // QFile buffers writes, so a full disk may show up only at flush().
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      // Read before close(), which resets the error string. Removing the file afterwards leaves no
      // half-written note behind.
      const QString why = file.errorString();
      file.close();
      QFile::remove(path);
      return fail(QStringLiteral("Cannot write the note %1: %2").arg(path, why));
    }
    return path;
  }
  return fail(QStringLiteral("Cannot write the note in ") + folder);
}

}  // namespace wendrake
