#pragma once
// Where an image named inside a remote markdown file comes from: a path on the same
// machine (resolved against the markdown file's folder), a data address, or the web.

#include <optional>

#include <QByteArray>
#include <QString>

namespace wendrake {

// "." and empty segments dropped; ".." takes back the last kept segment, is dropped
// at the root of an absolute path and kept at the start of a relative one. "." when
// a relative path keeps nothing.
QString normalizeRemotePath(const QString& path);
// The percent-decoded path of `uri` (query and fragment ignored; a "file:" address
// gives its path), joined to the folder of `markdownPath` unless it starts with "/".
// "~" is an ordinary segment.
QString resolveRemotePath(const QString& uri, const QString& markdownPath);
// The bytes of a "data:" address: Base64 after ";base64", else percent-decoded text
// as UTF-8. None without a "," or with broken Base64.
std::optional<QByteArray> decodeDataUri(const QString& uri);
// "http", "https", "data" or anything else, lower-cased; empty without a scheme.
QString markdownImageScheme(const QString& uri);

}  // namespace wendrake
