#pragma once
// A text looked up by key (DLText): inside a provider scope it follows the language
// targets and the hub translations; built where no scope encloses it, it shows the
// English text and never changes. A scope attached later (the widget put into a
// scoped window) is taken up on the next parent change or polish.

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/theme/app_theme.h"

namespace wendrake {

class Consumer;

// Whether a provider scope encloses the widget.
bool hasProviderScope(const QWidget* widget);

enum class TextOverflow { clip, ellipsis, visible };

class DLText : public ScopedView<> {
  Q_OBJECT

 public:
  struct Options {
    std::optional<QString> fallback;  // the English wording
    std::optional<TextStyle> style;
    std::optional<int> maxLines;
    std::optional<TextOverflow> overflow;
    std::optional<Qt::Alignment> alignment;
  };

  explicit DLText(QString key, Options options = {}, QWidget* parent = nullptr);
  ~DLText() override;

  // The text shown now.
  const QString& text() const { return text_; }
  const QString& key() const { return key_; }
  void setKey(QString key, std::optional<QString> fallback);
  void setStyle(std::optional<TextStyle> style);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void render(Consumer&) override { refresh(); }
  void refresh();
  QFont textFont() const;

  QString key_;
  Options options_;
  QString text_;
};

}  // namespace wendrake
