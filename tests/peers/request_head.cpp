/*
 * Reads an HTTP request head from bytes that may still be arriving and supplies the wording for
 * status lines. The parser fills a local RequestHead and moves it out as its last step, so the
 * caller's object stays untouched unless the result is complete.
 */
#include "tests/peers/request_head.h"

#include <utility>

#include <QUrl>

namespace wendrake::peers {

bool RequestHead::isWebSocketUpgrade() const {
  return method == "GET" && header("Upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
}

HeadParse parseRequestHead(const QByteArray& data, RequestHead& head) {
  const qsizetype end = data.indexOf("\r\n\r\n");
  // Up to 65536 bytes without a blank line may still grow into a head; beyond that, waiting for
  // more is given up.
  if (end < 0) return data.size() > kMaxHeadBytes ? HeadParse::malformed : HeadParse::incomplete;
  if (end > kMaxHeadBytes) return HeadParse::malformed;

  const QList<QByteArray> lines = data.left(end).split('\n');
  const QList<QByteArray> start = lines.front().trimmed().split(' ');
  // Empty parts are kept by the split, so "GET  / HTTP/1.1" with two spaces gives four parts and
  // is malformed.
  if (start.size() != 3 || start[0].isEmpty() || !start[1].startsWith('/') || !start[2].startsWith("HTTP/1.")) {
    return HeadParse::malformed;
  }
  RequestHead out;
  out.method = start[0];
  out.target = start[1];
  out.version = start[2];
  const qsizetype mark = out.target.indexOf('?');
  // For "/a%20b?x=%31" the path becomes "/a b" while the query stays "x=%31".
  out.path = QUrl::fromPercentEncoding(mark < 0 ? out.target : out.target.left(mark));
  out.query = mark < 0 ? QString() : QString::fromUtf8(out.target.mid(mark + 1));
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
    const qsizetype colon = line.indexOf(':');
    // Rejects a line with no colon (-1) and one with an empty name (0).
    if (colon <= 0) return HeadParse::malformed;
    out.headers.push_back({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  // "GET / HTTP/1.1" and its blank line give end 14 and length 18, where a body would begin.
  out.length = end + 4;
  head = std::move(out);
  return HeadParse::complete;
}

QByteArray reasonPhrase(int status) {
  static const std::pair<int, const char*> kPhrases[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {413, "Payload Too Large"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return "Status";
}

}  // namespace wendrake::peers
