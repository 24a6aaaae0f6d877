// Plugin pages: the generated document byte for byte, the navigation policy, the
// script-free text view used as root or without the engine, and the engine's view
// on fixture pages where it can start.
#include "app/components/project_plugins/plugin_web_page.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>

#include "app/components/project_plugins/plugin_web_frame.h"
#include "app/theme/app_theme.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// The link and the script each serve a check: the link must read as plain text in the text view,
// and the script's source must not appear there. The golden file contains this fragment, so a
// change here needs a change there.
const char* kFixtureFragment =
    "<p>Branch <a href=\"https://example.com\">main</a></p><script>document.title = \"ran\";</script>";

// Pins the colours and size that the golden file depends on, so a change to the app's dark theme
// does not break the comparison. The error colour is half transparent on purpose, since alpha is
// left out of the CSS colour.
ThemeData fixedTheme() {
  ThemeData t = AppTheme::dark();
  t.colors.surface = QColor(0x10, 0x11, 0x14);
  t.colors.onSurface = QColor(0xe6, 0xe6, 0xe6);
  t.mutedText = QColor(0xa0, 0xa0, 0xa8);
  t.colors.primary = QColor(255, 0, 0, 255);
  t.colors.error = QColor(0xf4, 0x43, 0x36, 0x80);
  t.colors.outlineVariant = QColor(0x30, 0x30, 0x36);
  t.text.bodyMedium.size = 14;
  return t;
}

// Beside this file in the source tree, wherever the build folder is.
QString golden(const char* name) {
  QFile f(testing::sourcePath(QStringLiteral("tests/app/components/project_plugins/golden/") +
                              QString::fromLatin1(name)));
  // A file that cannot be opened is reported here by name, and the empty text returned then fails
  // the comparison as well.
  if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll());
  ADD_FAILURE() << "no golden file " << name;
  return {};
}

TEST(PluginWebDocument, MatchesTheGoldenTextByteForByte) {
  const QString doc = wrapPluginWebDocument(QString::fromUtf8(kFixtureFragment), fixedTheme());
  EXPECT_EQ(doc.toUtf8(), golden("plugin_web_document_dark.html").toUtf8());
  // The fragment has no line break of its own, so the count describes the surrounding document
  // alone.
  EXPECT_EQ(doc.count(u'\n'), 29) << "29 lines, each ending in a line break";
}

TEST(PluginWebDocument, ThemeVariantsAndEdgeFragments) {
  ThemeData light = fixedTheme();
  light.colors.brightness = Brightness::light;
  // The size is optional; with none set, the document falls back to 14. The number is written with
  // one decimal, so 14 becomes 14.0px and 13.5 stays 13.5px.
  light.text.bodyMedium.size.reset();
  const QString doc = wrapPluginWebDocument(QString(), light);
  EXPECT_TRUE(doc.contains(QStringLiteral("\n    color-scheme: light;\n")));
  EXPECT_TRUE(doc.contains(QStringLiteral("\n  --wd-font-size: 14.0px;\n"))) << "no size gives 14.0px";
  EXPECT_TRUE(doc.endsWith(QStringLiteral("</head><body></body></html>\n"))) << "an empty fragment keeps the head";
  light.text.bodyMedium.size = 13.5;
  EXPECT_TRUE(wrapPluginWebDocument({}, light).contains(QStringLiteral("--wd-font-size: 13.5px;")));
  // Only red, green and blue are written. Even a fully transparent colour, alpha 0, comes out as
  // its plain #010203.
  const std::pair<QColor, const char*> colours[] = {
      {QColor(255, 0, 0), "#ff0000"}, {QColor(1, 2, 3, 0), "#010203"}, {QColor(0xab, 0xcd, 0xef, 0x40), "#abcdef"}};
  for (const auto& [c, text] : colours) EXPECT_EQ(pluginCssColor(c), QString::fromLatin1(text));
  // The fragment goes in as received; only the page data is escaped, and it is empty.
  const QString closing = wrapPluginWebDocument(QStringLiteral("</script><b>x</b>"), fixedTheme());
  // The page data's script element is already closed in the head when the fragment begins, so a
  // closing tag in the fragment cannot cut it short.
  EXPECT_TRUE(closing.contains(QStringLiteral("<script>window.__WENDRAKE__ = {};</script>")));
  EXPECT_TRUE(closing.contains(QStringLiteral("<body></script><b>x</b></body>")));
}

TEST(PluginNavigationPolicy, OnlyTheFirstLoadAndAboutAddressesPass) {
  // The policy has memory, so all steps go through this one object and their order matters.
  PluginNavigationPolicy policy;
  struct Step {
    const char* url;
    PluginNavigationKind kind;
    bool allowed;
  };
  // The first initial load passes and uses up the permission, which is why the identical second
  // one is refused. After that, about addresses pass as links or other navigation, but a form
  // submission is refused even to about:blank: the kind counts as well as the address.
  const Step steps[] = {
      {"data:text/html;charset=UTF-8,doc", PluginNavigationKind::initialLoad, true},
      {"data:text/html;charset=UTF-8,doc", PluginNavigationKind::initialLoad, false},
      {"about:blank", PluginNavigationKind::other, true},
      {"about:srcdoc", PluginNavigationKind::link, true},
      {"https://x", PluginNavigationKind::link, false},
      {"https://x", PluginNavigationKind::scripted, false},
      {"file:///etc/passwd", PluginNavigationKind::link, false},
      {"data:text/html,<p>later", PluginNavigationKind::other, false},
      {"about:blank", PluginNavigationKind::formSubmission, false},
      {"https://x/post", PluginNavigationKind::formSubmission, false},
  };
  for (const Step& s : steps) EXPECT_EQ(policy.allow(QUrl(QString::fromLatin1(s.url)), s.kind), s.allowed) << s.url;
  // The refusals that came later have not reset the first load.
  EXPECT_TRUE(policy.initialLoadDone());
}

TEST(PluginWebFrame, TheTextViewRunsNothingAndFollowsNoLink) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(600, 500));
  // The image gives the text view a resource to ask for while it lays out the document.
  const QString doc = wrapPluginWebDocument(
      QString::fromUtf8(kFixtureFragment) + QStringLiteral("<img src=\"file:///etc/passwd\">"), fixedTheme());
  PluginWebFrame* frame = harness.mount(buildPluginTextFrame(QColor(0x10, 0x11, 0x14), doc, QString()));
  EXPECT_FALSE(frame->runsScripts());
  // Scripts are left out of what is shown, not out of the document, which can still be read back
  // whole.
  EXPECT_EQ(frame->document(), doc) << "the document stays as generated";
  auto* text = frame->findChild<QTextBrowser*>(QStringLiteral("plugin-web-text"));
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("document.title"))) << "no script source shown";
  EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("__WENDRAKE__")));
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Branch main")));
  // Taken after the image was refused, so the link's refusal can be counted apart from it. Only a
  // lower bound is checked, as the number of requests for one image is not what matters here.
  const int before = frame->refusedNavigations();
  EXPECT_GE(before, 1) << "the image was not loaded";
  // Emitting the signal runs the same handler as a click would, without having to find where the
  // link was laid out.
  emit text->anchorClicked(QUrl(QStringLiteral("https://example.com")));
  EXPECT_EQ(frame->refusedNavigations(), before + 1);
  EXPECT_TRUE(text->source().isEmpty()) << "the page stays where it was";
  bool ran = false;
  // The callback is dropped, not called with an empty value, so a caller must not wait for an
  // answer when runsScripts() is false.
  frame->runScript(QStringLiteral("1"), [&](QVariant) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(PluginWebFrame, AsRootThePageSaysWhyItIsShownWithoutScripts) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(700, 600));
  PluginWebPage* page = harness.mount(new PluginWebPage(QStringLiteral("Summary"), QString::fromUtf8(kFixtureFragment),
                                                        {}, {}, AppTheme::dark()));
  auto* frame = static_cast<PluginWebFrame*>(page->frame());
  // Checked before the branches below, since it holds for the engine's view and the text view
  // alike.
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("plugin-sheet-action-bar")), nullptr)
      << "no footer without actions";
  // The engine is used only when it is built in and the process is not root. In that case the rest
  // does not apply, and the test ends as skipped.
  if (::geteuid() != 0 && pluginWebEngineAvailable()) {
    EXPECT_TRUE(frame->runsScripts());
    GTEST_SKIP() << "not running as root: the engine serves the page";
  }
  EXPECT_FALSE(frame->runsScripts());
  auto* notice = frame->findChild<QLabel*>(QStringLiteral("plugin-web-notice"));
  // The notice is required only as root. A build without the engine also lands here, and nothing
  // is asked of its notice.
  if (::geteuid() == 0) {
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QString::fromLatin1(kPluginPageSandboxMessage));
  }
  harness.settle();
  harness.renderToPng(QStringLiteral("plugin_web_page_fallback"), page);
}

// The engine itself, on fixture pages, in a process of its own: `make test` starts it
// with WENDRAKE_TEST_WEB_ENGINE set (see tests/CMakeLists.txt). Its sandbox cannot run
// as root, so it is switched off here, in this test process only.
#define START_PLUGIN_ENGINE(harness, frame, doc)                                                       \
  if (!pluginWebEngineAvailable()) GTEST_SKIP() << "built without the browser engine";               \
  if (qEnvironmentVariableIsEmpty("WENDRAKE_TEST_WEB_ENGINE"))                                        \
    GTEST_SKIP() << "set WENDRAKE_TEST_WEB_ENGINE=1 to start the browser engine";                    \
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                        \
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --single-process");                            \
  testing::WidgetHarness harness({}, QSize(600, 400));                                                \
  PluginWebFrame* frame = harness.mount(buildPluginEngineFrame(QColor(0x10, 0x11, 0x14), doc));       \
  ASSERT_TRUE(testing::waitFor([&] { return frame->loaded(); }, 20000)) << "the engine did not start"

// Runs `script` in the frame's page and gives its result.
QVariant evalIn(PluginWebFrame* frame, const QString& script) {
  // The answer comes later through the callback. The optional tells "no answer yet" from a script
  // whose result is an empty value; after five seconds without an answer, the failure names the
  // script and an empty value is returned.
  std::optional<QVariant> out;
  frame->runScript(script, [&](QVariant v) { out = std::move(v); });
  EXPECT_TRUE(testing::waitFor([&] { return out.has_value(); }, 5000)) << qPrintable(script);
  return out.value_or(QVariant());
}

TEST(PluginWebFrame, TheEngineKeepsThePageOnItsDocument) {
  // The form posts to an outside address and is sent by script below. The paragraph's text serves
  // as proof at the end that the document was not replaced.
  const QString doc = wrapPluginWebDocument(
      QStringLiteral("<p id=p>x</p><form id=f method=post action=\"https://x/post\"><input name=a></form>"), fixedTheme());
  // The macro declares harness and frame in this scope and may end the test by skipping it, which
  // a function could not do for its caller. It sets the environment variables before the frame is
  // made, because the engine reads them when it starts.
  START_PLUGIN_ENGINE(harness, frame, doc);
  auto eval = [&](const char* script) { return evalIn(frame, QString::fromLatin1(script)); };
  EXPECT_TRUE(eval("typeof window.__WENDRAKE__ === 'object'").toBool()) << "the page's scripts run";
  EXPECT_TRUE(eval("window.open('about:blank') === null").toBool()) << "no window opens";
  // The three attempts below are counted from here: a location change to the web, one to a local
  // file, and the form. The trailing 1 in each script gives evalIn a simple value to bring back.
  const int refused = frame->refusedNavigations();
  eval("location.href = 'https://x'; 1");
  eval("location.href = 'file:///etc/passwd'; 1");
  eval("document.getElementById('f').submit(); 1");
  // Navigations are decided after the script has returned, so the count has to be waited for.
  ASSERT_TRUE(testing::waitFor([&] { return frame->refusedNavigations() >= refused + 3; }, 5000));
  EXPECT_EQ(eval("document.getElementById('p').textContent").toString(), QStringLiteral("x")) << "still on its document";
}

// The content security policy lives in the document; a document without one (or a
// policy the engine does not apply to some request) must still reach nothing. The
// page tries every way out to a listener on loopback, which must hear nothing.
TEST(PluginWebFrame, ThePageReachesNoNetworkWhateverItsDocumentSays) {
  // Listening without a port number lets the system choose a free one, so parallel runs do not
  // collide. Connections are never accepted; one that arrives stays pending and is seen at the
  // end.
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  QUdpSocket stun;
  ASSERT_TRUE(stun.bind(QHostAddress::LocalHost));
  const QString http = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
  // This text does not go through wrapPluginWebDocument, so it carries no content policy, and
  // whatever stops the requests must lie outside the document. Each arg() call fills the lowest
  // marker left: %1 is the HTTP address, %2 its port for the web socket, %3 the UDP port.
  const QString doc =
      QStringLiteral(
          "<!doctype html><html><head><link rel=prefetch href=\"%1/prefetch\"><link rel=dns-prefetch href=\"//wd-prefetch.test\">"
          "<link rel=stylesheet href=\"%1/style.css\"></head><body><iframe src=\"%1/frame\"></iframe>"
          "<img src=\"%1/tag.png\"><script>"
          "window.tries = []; const done = (w) => window.tries.push(w);"
          "fetch('%1/fetch').then(() => done('fetch answered'), () => done('fetch'));"
          "const img = new Image(); img.onerror = () => done('image'); img.onload = () => done('image answered');"
          "img.src = '%1/image.png';"
          "const x = new XMLHttpRequest(); x.onloadend = () => done(x.status ? 'xhr answered' : 'xhr');"
          "x.open('GET', '%1/xhr'); x.send();"
          "const ws = new WebSocket('ws://127.0.0.1:%2/ws'); ws.onclose = () => done('websocket');"
          "const es = new EventSource('%1/events'); es.onerror = () => { es.close(); done('events'); };"
          "navigator.sendBeacon('%1/beacon', 'x');"
          "try { const pc = new RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:%3'}]});"
          "  pc.createDataChannel('d'); pc.createOffer().then((o) => pc.setLocalDescription(o));"
          "} catch (e) {}"
          "</script></body></html>")
          .arg(http)
          .arg(listener.serverPort())
          .arg(stun.localPort());
  START_PLUGIN_ENGINE(harness, frame, doc);
  // Gathering WebRTC candidates has no end the page hears in time; it is checked by
  // the STUN listener below.
  const QStringList expected{QStringLiteral("events"), QStringLiteral("fetch"), QStringLiteral("image"),
                             QStringLiteral("websocket"), QStringLiteral("xhr")};
  QStringList tries;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        // Sorting in the page makes the order in which the tries fail irrelevant. Joined into one
        // string, the list comes back as a plain text value.
        tries = evalIn(frame, QStringLiteral("window.tries.slice().sort().join(',')")).toString().split(u',');
        return tries.size() >= expected.size();
      },
      20000))
      << qPrintable(tries.join(u','));
  // The prefetches, style sheet, frame, image tag and beacon leave no entry in this list; for them
  // the listeners below are the only evidence.
  EXPECT_EQ(tries, expected) << "every try failed";
  // The server notices an incoming connection only while events are processed, so this has to run
  // before the pending check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(listener.hasPendingConnections()) << "a request reached the loopback listener";
  EXPECT_FALSE(stun.hasPendingDatagrams()) << "a STUN request reached the loopback listener";
}

// Peer connections go past the request gate and the content policy, to any STUN or
// TURN host, with a user name that can carry what the page shows. A page gets none,
// in its own window; a frame it makes gets a fresh copy, whose TURN attempt over UDP
// and TCP sends nothing.
TEST(PluginWebFrame, APeerConnectionAttemptSendsNothing) {
  // Bound to a port of the system's choice, which both the TURN address over UDP and the STUN
  // address use; the TCP server below takes the other TURN address.
  QUdpSocket udp;
  ASSERT_TRUE(udp.bind(QHostAddress::LocalHost));
  QTcpServer tcp;
  ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
  // Unlike the test above, this one uses the wrapped document. Each of the two attempts pushes an
  // entry such as "page:none" or "frame:gathered": none means there is no constructor, gathered
  // that candidate gathering ran to its end, failed that an error came first. %1 occurs twice, and
  // one arg() call fills both places.
  const QString doc = wrapPluginWebDocument(
      QStringLiteral(
          "<script>"
          "window.tries = [];"
          "const servers = {iceServers: [{urls: ['turn:127.0.0.1:%1?transport=udp', 'turn:127.0.0.1:%2?transport=tcp',"
          "  'stun:127.0.0.1:%1'], username: 'shown-on-the-page', credential: 'x'}]};"
          "const attempt = (w, where) => {"
          "  const Make = w.RTCPeerConnection || w.webkitRTCPeerConnection;"
          "  if (typeof Make !== 'function') { tries.push(where + ':none'); return; }"
          "  try {"
          "    const pc = new Make(servers); pc.createDataChannel('d');"
          "    pc.onicegatheringstatechange = () => { if (pc.iceGatheringState === 'complete') tries.push(where + ':gathered'); };"
          "    pc.createOffer().then((o) => pc.setLocalDescription(o), () => tries.push(where + ':failed'));"
          "  } catch (e) { tries.push(where + ':failed'); }"
          "};"
          "attempt(window, 'page');"
          "try { const f = document.createElement('iframe'); document.body.appendChild(f);"
          "  attempt(f.contentWindow, 'frame'); } catch (e) { tries.push('frame:error ' + e); }"
          "</script>")
          .arg(udp.localPort())
          .arg(tcp.serverPort()),
      AppTheme::dark());
  START_PLUGIN_ENGINE(harness, frame, doc);
  QStringList tries;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        tries = evalIn(frame, QStringLiteral("window.tries.slice().sort().join(',')")).toString().split(u',');
        // One entry is expected from the page and one from its frame. An empty list joins to an
        // empty string, which still splits into one part, so a bound of 1 would be met before
        // anything had happened.
        return tries.size() >= 2;
      },
      20000))
      << qPrintable(tries.join(u','));
  // Only the page's own outcome is fixed. The frame may end in another way, so for it the silent
  // sockets are what counts.
  EXPECT_TRUE(tries.contains(QStringLiteral("page:none"))) << "the page has no peer connections";
  // Lets a connection that has just arrived be noticed before the two checks.
  QCoreApplication::processEvents();
  EXPECT_FALSE(udp.hasPendingDatagrams()) << "a STUN or TURN request left the page";
  EXPECT_FALSE(tcp.hasPendingConnections()) << "a TURN connection left the page";
}

}  // namespace
}  // namespace wendrake
