#pragma once
// Downloading the file a shared web address names: a HEAD probe, then a GET streamed
// to a fresh local folder. HTML pages are not downloaded. Bounded in every way: the
// connection (8 s), the probe (12 s), the response head (20 s), the whole download
// (120 s) and the body (200 MiB, declared or streamed); at most 8 redirects, none
// from https to http or to another scheme. A download that does not finish leaves no
// partial file. Nothing here fails: every failure is "no file".

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"

class QUrl;

namespace wendrake {

struct UrlDownloadLimits {
  Millis connection{8000};
  Millis probe{12000};
  Millis head{20000};
  Millis total{120000};
  qint64 maxBytes = qint64(200) * 1024 * 1024;
  int maxRedirects = 8;
};

struct UrlDownloadCandidate {
  QString localPath;
  QString filename;
  std::optional<QString> contentType;
  QString resolvedUrl;
  bool operator==(const UrlDownloadCandidate&) const = default;
};

inline constexpr const char* kUrlDownloadUserAgent = "Wendrake file drop";

// `folder` is made fresh under `downloadsRoot` for this download.
QCoro::Task<std::optional<UrlDownloadCandidate>> downloadUrlIfFile(QString address, QString downloadsRoot,
                                                                  UrlDownloadLimits limits = {});

// Trimmed text that parses as an http or https address with a host and holds no white space.
bool isSingleWebAddress(const QString& text);
// "text/html" or "application/xhtml+xml" before any ";".
bool isHtmlContentType(const std::optional<QString>& contentType);
// The media type of a Content-Type value: the part before ";", trimmed; none when empty.
std::optional<QString> mediaTypeOf(const QString& contentType);
// The name a Content-Disposition value gives, by the extended, quoted and bare forms
// in that order; none when it names none.
std::optional<QString> filenameFromContentDisposition(const QString& header);
// The header's name, else the address's last path segment, else the host (or
// "download") with the extension of the media type; made safe.
QString filenameForUrlDownload(const QUrl& finalUrl, const std::optional<QString>& contentDisposition,
                               const std::optional<QString>& contentType);
// Whether a download may follow a redirect from `from` to `to`: only to http or
// https, and never from https down to http.
bool allowsDownloadRedirect(const QUrl& from, const QUrl& to);

}  // namespace wendrake
