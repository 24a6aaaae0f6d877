#include "app/components/project_plugins/plugin_web_frame.h"

#include <QAuthenticator>
#include <QVBoxLayout>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

PluginNavigationKind navigationKindOf(QWebEnginePage::NavigationType type) {
  switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return PluginNavigationKind::link;
    case QWebEnginePage::NavigationTypeFormSubmitted: return PluginNavigationKind::formSubmission;
    case QWebEnginePage::NavigationTypeRedirect: return PluginNavigationKind::scripted;
    default: return PluginNavigationKind::other;
  }
}

// The page's content security policy governs what the page asks for, not what
// reaches the network: this refuses every request the engine makes for the page
// but the load of its own document (a "data:" address in the main frame), so no
// fetch, image, socket, frame, prefetch or report leaves, whatever the document says.
class PluginRequestGate final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const bool ownDocument = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                             info.requestUrl().scheme() == QLatin1String("data");
    if (!ownDocument) info.block(true);
  }
};

// Keeps the page on its own document and gives it nothing of the machine: no new
// windows, no permissions, no client certificates or credentials.
class PluginEnginePage final : public QWebEnginePage {
 public:
  PluginEnginePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
              setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* auth) { *auth = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* auth, const QString&) { *auth = QAuthenticator(); });
  }
  // The document itself is loaded once through setHtml; that load is the initial one.
  void expectInitialLoad() { initialPending_ = true; }
  PluginNavigationPolicy policy;
  int refused = 0;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    PluginNavigationKind kind = navigationKindOf(type);
    if (initialPending_ && isMainFrame && url.scheme() == QLatin1String("data") && kind == PluginNavigationKind::other) {
      initialPending_ = false;
      kind = PluginNavigationKind::initialLoad;
    }
    const bool ok = policy.allow(url, kind);
    if (!ok) ++refused;
    return ok;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  bool initialPending_ = false;
};

// Peer connections reach any STUN or TURN host past the request gate and the content
// policy (a TURN user name can carry whatever the page shows). A plugin page has no
// use for them: they are taken away before the page's own scripts run, and since a
// frame the page makes gets a fresh copy before any script reaches it, the engine is
// also told to send no UDP but through a proxy, and its one proxy is a closed port on
// this machine (loopback included). The page's own requests never get that far: the
// request gate refuses them all.
const char kNoPeerConnections[] = R"JS((() => {
  const names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'RTCRtpSender',
                 'RTCRtpReceiver', 'RTCRtpTransceiver', 'RTCIceCandidate', 'RTCSessionDescription'];
  for (const name of names) {
    try { delete window[name]; } catch (e) {}
    try { Object.defineProperty(window, name, {value: undefined, writable: false, configurable: false}); } catch (e) {}
  }
})();)JS";

QWebEngineScript noPeerConnectionsScript() {
  QWebEngineScript script;
  script.setName(QStringLiteral("wendrake-no-peer-connections"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(QString::fromLatin1(kNoPeerConnections));
  return script;
}

// The engine reads its switches once, when the first page of the process starts it.
void sendNothingPastTheProxy() {
  static const bool done = [] {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp"
             " --proxy-server=socks5://127.0.0.1:1 --proxy-bypass-list=<-loopback>";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    return true;
  }();
  (void)done;
}

class PluginEngineFrame final : public PluginWebFrame {
 public:
  PluginEngineFrame(const QColor& background, QString document, QWidget* parent)
      : PluginWebFrame(parent), document_(std::move(document)) {
    sendNothingPastTheProxy();
    // Off the record: nothing of one page is kept for the next.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    gate_ = new PluginRequestGate(profile_);
    profile_->setUrlRequestInterceptor(gate_);
    profile_->scripts()->insert(noPeerConnectionsScript());
    QWebEngineSettings* s = profile_->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::XSSAuditingEnabled, true);
    // Neither governed by the content security policy: WebRTC gathers no address but
    // the public one, and no host name of the page is looked up ahead.
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    view_ = new QWebEngineView(this);
    view_->setObjectName(QStringLiteral("plugin-web-engine"));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    page_ = new PluginEnginePage(profile_, view_);
    page_->setBackgroundColor(background);
    view_->setPage(page_);
    auto* column = edgeColumn(this);
    column->addWidget(view_);
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { loaded_ = true; });
    page_->expectInitialLoad();
    page_->setHtml(document_, QUrl());
  }
  ~PluginEngineFrame() override {
    // The page must go before its profile.
    delete view_;
  }
  bool runsScripts() const override { return true; }
  const QString& document() const override { return document_; }
  int refusedNavigations() const override { return page_ ? page_->refused : 0; }
  bool loaded() const override { return loaded_; }
  void runScript(const QString& script, std::function<void(QVariant)> done) override {
    page_->runJavaScript(script, [done](const QVariant& v) {
      if (done) done(v);
    });
  }
  QWebEnginePage* page() const { return page_; }

 private:
  QString document_;
  QWebEngineProfile* profile_ = nullptr;
  PluginRequestGate* gate_ = nullptr;  // owned by the profile
  QWebEngineView* view_ = nullptr;
  PluginEnginePage* page_ = nullptr;
  bool loaded_ = false;
};

}  // namespace

}  // namespace wendrake

// The library's one entry, looked up by name when a plugin page first needs the engine.
extern "C" wendrake::PluginWebFrame* wendrake_build_plugin_engine_frame(const QColor& background,
                                                                          const QString& document, QWidget* parent) {
  return new wendrake::PluginEngineFrame(background, document, parent);
}
