#pragma once
// What the privacy, encryption, language, licence, machine-switch and command-line
// pages share: a page that rebuilds its body under a title bar on every watched
// change, a drawn symbol of its own, a centred message, and small text helpers.

#include <optional>

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/themed.h"
#include "app/components/themed_text.h"
#include "app/components/scoped_view.h"
#include "runtime/clock/clock.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

class Consumer;
class ProviderContainer;

// dlString with Latin-1 key and UTF-8 fallback; no fallback: the curated text.
QString pageText(Consumer& c, const char* key, const char* fallback = nullptr);
// The same, read once (for flows outside a render).
QString pageText(ProviderContainer& container, const char* key, const char* fallback = nullptr);

// A settings page: a title bar with a back button (and an optional action at its
// end) over a scrolling column whose content is built afresh on every render.
class RebuildingSettingsPage : public ScopedView<> {
 public:
  RebuildingSettingsPage(const QString& objectName, QWidget* parent = nullptr);
  ~RebuildingSettingsPage() override;

  QScrollArea* scrollArea() const { return scroll_; }
  // The body built by the latest render, or null before the first.
  QWidget* body() const { return body_; }

 protected:
  void render(Consumer& c) final;
  virtual QString pageTitle(Consumer& c) = 0;
  // Fills the column of a new body.
  virtual void buildBody(Consumer& c, QVBoxLayout* column) = 0;
  // A widget at the end of the title bar, made on each render; null: none.
  virtual QWidget* titleAction(Consumer&) { return nullptr; }
  // A tab's own root page has nowhere to go back to.
  virtual bool showsBack() const { return true; }
  // Runs before the body is built (landing, polling).
  virtual void beforeBuild(Consumer&) {}
  // Renders again on a later turn, so a control may ask from its own handler.
  void requestRerender();

 private:
  QVBoxLayout* outer_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QPointer<QWidget> titleBar_;
  QPointer<QWidget> body_;
};

// A stroke-drawn symbol from 24-unit SVG paths, in a colour role or a fixed colour.
class PageSymbol : public QWidget, public Themed {
 public:
  PageSymbol(QByteArray paths, ColorRole role, int size, QWidget* parent = nullptr);
  void setFixedColor(const QColor& color);
  const QByteArray& paths() const { return paths_; }
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QByteArray paths_;
  ColorRole role_;
  std::optional<QColor> fixed_;
  QColor color_;
};

// Paths of the symbols these pages use that the shared set lacks.
namespace page_symbols {
inline constexpr const char* kLockOpen = R"(<rect x="5" y="10" width="14" height="10" rx="2"/><path d="M8 10V7a4 4 0 0 1 7.7-1.5"/>)";
inline constexpr const char* kLock = R"(<rect x="5" y="10" width="14" height="10" rx="2"/><path d="M8 10V7a4 4 0 0 1 8 0v3"/>)";
inline constexpr const char* kShield = R"(<path d="M12 3l7 3v6c0 4.5-3 7.7-7 9-4-1.3-7-4.5-7-9V6z"/>)";
inline constexpr const char* kSync =
    R"(<path d="M4 12a8 8 0 0 1 13.7-5.6L20 9"/><path d="M20 4v5h-5"/><path d="M20 12a8 8 0 0 1-13.7 5.6L4 15"/><path d="M4 20v-5h5"/>)";
inline constexpr const char* kSyncDisabled =
    R"(<path d="M4 12a8 8 0 0 1 13.7-5.6L20 9"/><path d="M20 4v5h-5"/><path d="M20 12a8 8 0 0 1-13.7 5.6L4 15"/><path d="M4 20v-5h5"/><path d="M3 3l18 18"/>)";
inline constexpr const char* kExtension = R"(<path d="M5 8h4V6a2 2 0 0 1 4 0v2h4v4h-2a2 2 0 0 0 0 4h2v4H5z"/>)";
inline constexpr const char* kExtensionOff =
    R"(<path d="M5 8h4V6a2 2 0 0 1 4 0v2h4v4h-2a2 2 0 0 0 0 4h2v4H5z"/><path d="M3 3l18 18"/>)";
inline constexpr const char* kRelease = R"(<path d="M12 2l2.4 3.1 3.9-.6.6 3.9L22 12l-3.1 2.4.6 3.9-3.9.6L12 22l-2.4-3.1-3.9.6-.6-3.9L2 12l3.1-2.4-.6-3.9 3.9-.6z"/><path d="M12 8v5"/><path d="M12 16v.5"/>)";
inline constexpr const char* kCopy = R"(<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"/>)";
inline constexpr const char* kBook = R"(<path d="M4 5a2 2 0 0 1 2-2h14v16H6a2 2 0 0 0-2 2z"/><path d="M4 21V5"/>)";
inline constexpr const char* kTerminal = R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M7 9l3 3-3 3"/><path d="M12 15h5"/>)";
inline constexpr const char* kCheck = R"(<path d="M5 12l5 5L20 7"/>)";
inline constexpr const char* kRefresh = R"(<path d="M20 11a8 8 0 1 0-2.3 5.7"/><path d="M20 4v7h-7"/>)";
}  // namespace page_symbols

// A centred muted text (word-wrapped) for empty, failed and signed-out views.
QWidget* makeCentredPageMessage(const QString& text, const QString& objectName = {});
// A centred indeterminate progress indicator.
QWidget* makeCentredPageSpinner(const QString& objectName = QStringLiteral("pageSpinner"));

// A snack bar with `text` on `host` when it still exists.
class OverlayHost;
void showPageSnack(OverlayHost* host, const QString& text, std::optional<Millis> duration = std::nullopt);
// The overlay host of `page`'s window, made when there is none; null without a page.
OverlayHost* pageOverlayHost(QWidget* page);
// Gives a dialog's `box` the provider scope and the theme of `anchor`, when it has one.
void themePageDialog(QWidget* box, QWidget* anchor);

// A text safe to show from an error: the user info of any URL and any bearer token
// are taken out, so an echoed request or address never puts a secret on screen.
QString redactShownError(const QString& text);

}  // namespace wendrake
