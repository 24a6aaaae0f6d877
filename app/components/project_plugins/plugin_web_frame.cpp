/*
 * Shows a plugin page as script-free text in a QTextBrowser, and decides whether a page gets that
 * view or the browser engine. buildPluginWebFrame() tries the engine first and falls back to the
 * text frame when the engine may not start or returns no frame. The text frame keeps the document
 * as given and displays a copy without its script blocks. Link clicks, resource loads and source
 * changes are not carried out; they end in one shared counter.
 */
#include "app/components/project_plugins/plugin_web_frame.h"

#include <unistd.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

// Shows the page's text and nothing it points at: no link is followed and no
// resource (image, style sheet, file) is ever loaded.
class InertTextBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  // Sums refused resource loads, source changes and clicked links; refusedNavigations() returns
  // this total.
  int refused = 0;

  QVariant loadResource(int, const QUrl&) override {
    ++refused;
    return {};
  }

 protected:
  void doSetSource(const QUrl&, QTextDocument::ResourceType) override { ++refused; }
};

class PluginTextFrame final : public PluginWebFrame {
 public:
  PluginTextFrame(const QColor& background, QString document, const QString& notice, QWidget* parent)
      : PluginWebFrame(parent), document_(std::move(document)) {
    auto* column = edgeColumn(this, 0);
    if (!notice.isEmpty()) {
      auto* label = new QLabel(notice, this);
      label->setObjectName(QStringLiteral("plugin-web-notice"));
      // Plain text keeps Qt from guessing that a notice with angle brackets is rich text.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setContentsMargins(12, 8, 12, 8);
      column->addWidget(label);
    }
    browser_ = new InertTextBrowser(this);
    browser_->setObjectName(QStringLiteral("plugin-web-text"));
    // With this off the browser still emits anchorClicked but does not navigate, so the handler
    // below can count the click.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setFrameShape(QFrame::NoFrame);
    QPalette pal = browser_->palette();
    pal.setColor(QPalette::Base, background);
    browser_->setPalette(pal);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this] { ++browser_->refused; });
    // The text view would show a script's source as text; it never runs it.
    QString shown = document_;
    // The lazy match ends at the nearest closing tag, so text between two script blocks survives:
    // "<script>a</script>Hi<script>b</script>" leaves "Hi". Only the copy is cut, as document()
    // must return the original.
    shown.remove(QRegularExpression(QStringLiteral("<script\\b[^>]*>.*?</script\\s*>"),
                                    QRegularExpression::CaseInsensitiveOption |
                                        QRegularExpression::DotMatchesEverythingOption));
    browser_->setHtml(shown);
    column->addWidget(browser_, 1);
  }
  bool runsScripts() const override { return false; }
  const QString& document() const override { return document_; }
  int refusedNavigations() const override { return browser_->refused; }
  // setHtml() has already run in the constructor, so there is no loading phase to wait for.
  bool loaded() const override { return true; }
  void runScript(const QString&, std::function<void(QVariant)>) override {}

 private:
  QString document_;
  InertTextBrowser* browser_;
};

}  // namespace

bool pluginWebEngineUsable() { return pluginWebEngineAvailable() && ::geteuid() != 0; }

PluginWebFrame* buildPluginTextFrame(const QColor& background, const QString& document, const QString& notice,
                                     QWidget* parent) {
  return new PluginTextFrame(background, document, notice, parent);
}

PluginWebFrame* buildPluginWebFrame(const QColor& background, const QString& document, QWidget* parent) {
  if (pluginWebEngineUsable()) {
    // A null frame is not an error here; control falls through to the text view, without a notice
    // unless the process is root.
    if (PluginWebFrame* frame = buildPluginEngineFrame(background, document, parent)) return frame;
  }
  // The engine's sandbox refuses root; it is never switched off to get round that.
  const QString notice = ::geteuid() == 0 ? QString::fromLatin1(kPluginPageSandboxMessage) : QString();
  return buildPluginTextFrame(background, document, notice, parent);
}

}  // namespace wendrake
