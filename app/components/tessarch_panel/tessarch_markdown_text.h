#pragma once
// A reply rendered as GitHub-flavoured Markdown: selectable, sized to its content,
// and no resource of the text ever loaded (an image in a reply would otherwise make
// the client fetch whatever address the hub sent). Links are styled and inert: they
// are the agent's text, so a press on one opens nothing and only places the caret.
// While a reply streams, renders are throttled to one per kTessarchMarkdownThrottle,
// and further apart when rendering takes long: a long reply's render costs more with
// every chunk, so the wait after one render is at least kTessarchMarkdownRenderShare
// times what it cost.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QTextDocument>
#include <QTextEdit>

#include "runtime/clock/clock.h"

namespace wendrake {

class Timer;
struct TessarchLook;

inline constexpr Millis kTessarchMarkdownThrottle{120};
inline constexpr int kTessarchMarkdownRenderShare = 4;
inline constexpr int kTessarchMarkdownPreferredWidth = 300;

// Escaped line breaks ("\r\n", "\n", "\r" as two characters) become real ones.
QString normalizeTessarchMarkdownText(const QString& text);
// Single line breaks inside paragraphs become hard breaks, outside code fences.
QString tessarchMarkdownHardBreaks(const QString& text);
// Images are never loaded, so each one outside code is shown as its alternative text
// in italics ("Image unavailable" when it has none) instead of a broken picture.
QString tessarchMarkdownImagesAsText(const QString& text);

// The width a text wants, clamped to the preferred width, and its height at a width;
// both measured anew on the document, which keeps its own text width.
int tessarchMarkdownNaturalWidth(QTextDocument& document);
int tessarchMarkdownHeightAt(QTextDocument& document, int width);

class InertTextDocument final : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;
  int resourceRequests() const { return requests_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  int requests_ = 0;
};

class TessarchMarkdownText final : public QTextEdit {
  Q_OBJECT
 public:
  explicit TessarchMarkdownText(QWidget* parent = nullptr);
  ~TessarchMarkdownText() override;

  // Renders now when nothing rendered within the throttle window, else once at its end.
  void setMarkdownText(const QString& text);
  // Renders a pending text now.
  void flushPending();
  const QString& markdownText() const { return text_; }
  int renderCount() const { return renders_; }
  InertTextDocument& inertDocument() { return *doc_; }
  void setLook(const TessarchLook& look);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Measures {
    int render = -1;
    QFont font;
    std::optional<int> natural;
    std::vector<std::pair<int, int>> heights;  // width, height
  };

  void render();
  // Links drawn in the primary colour and underlined; they stay inert.
  void styleLinks();
  // The measures of the last render, kept for every layout pass until it changes.
  Measures& measures() const;
  int naturalWidth() const;
  int heightAt(int width) const;

  InertTextDocument* doc_;
  QString text_;
  QString rendered_;
  std::unique_ptr<Timer> throttle_;
  std::optional<Millis> lastRender_;  // when the last render ended
  Millis renderCost_{0};               // what it took
  int renders_ = 0;
  mutable Measures measures_;
  QColor linkColour_;
};

}  // namespace wendrake
