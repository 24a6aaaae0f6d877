#include "tests/peers/test_web_server.h"

namespace wendrake::peers {
namespace {

// The answer to a HEAD carries the headers of the GET and no body.
HubResponse headOf(HubResponse response) {
  response.body.clear();
  return response;
}

void serve(TestHub& hub, const QString& path, HubResponse response) {
  hub.route("GET", path, [response](const HubRequest&) { return response; });
  hub.route("HEAD", path, [response](const HubRequest&) { return headOf(response); });
}

HubResponse redirectTo(const QByteArray& location) {
  return HubResponse::raw({}, "text/plain", 302).withHeader("Location", location);
}

}  // namespace

QByteArray TestWebServer::pdfBytes() {
  QByteArray bytes = "%PDF-1.4\n";
  for (int i = 0; i < 4000; ++i) bytes += "receipt line " + QByteArray::number(i) + '\n';
  return bytes + "%%EOF\n";
}

QByteArray TestWebServer::pngBytes() {
  return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000") + QByteArray(300, '\x7f');
}

QByteArray TestWebServer::textBytes() { return "meeting notes\nline two\n"; }

TestWebServer::TestWebServer() {
  serve(hub_, QStringLiteral("/page.html"), HubResponse::raw("<html><body>hi</body></html>", "text/html; charset=utf-8"));
  serve(hub_, QStringLiteral("/files/report"),
        HubResponse::raw(pdfBytes(), "application/pdf")
            .withHeader("Content-Disposition", "attachment; filename=\" Report 2024.pdf \""));
  serve(hub_, QStringLiteral("/files/extended"),
        HubResponse::raw(pdfBytes(), "application/pdf")
            .withHeader("Content-Disposition", "attachment; filename*=UTF-8''My%20Receipt.pdf"));
  serve(hub_, QStringLiteral("/files/bare"),
        HubResponse::raw(pdfBytes(), "application/pdf").withHeader("Content-Disposition", "inline; filename=plain.pdf"));
  serve(hub_, QStringLiteral("/moved"), redirectTo("/files/report"));
  hub_.route("HEAD", QStringLiteral("/no-head/notes.txt"),
             [](const HubRequest&) { return HubResponse::raw({}, "text/plain", 405); });
  hub_.route("GET", QStringLiteral("/no-head/notes.txt"),
             [](const HubRequest&) { return HubResponse::raw(textBytes(), "text/plain"); });
  serve(hub_, QStringLiteral("/images/"), HubResponse::raw(pngBytes(), "image/png"));
  hub_.route("HEAD", QStringLiteral("/slow.bin"), [](const HubRequest&) { return HubResponse::raw({}); });
  hub_.route("GET", QStringLiteral("/slow.bin"), [this](const HubRequest&) {
    return HubResponse::raw(QByteArray(4096, 's')).withBodyAfter(slowBodyDelay);
  });
  hub_.route("HEAD", QStringLiteral("/endless"), [](const HubRequest&) { return HubResponse::raw({}); });
  hub_.route("GET", QStringLiteral("/endless"), [](const HubRequest&) { return HubResponse::endless(); });
  serve(hub_, QStringLiteral("/to-file"), redirectTo("file:///etc/passwd"));
}

quint16 TestWebServer::listen() { return hub_.listen(); }

QString TestWebServer::url(const QString& path) const { return hub_.httpBase() + path; }

}  // namespace wendrake::peers
