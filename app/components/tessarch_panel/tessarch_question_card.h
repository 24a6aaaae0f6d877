#pragma once
// The card of the agent's pending question: an icon by kind, the title, the body,
// an optional command block with a copy button, and the choices as buttons. A
// choice answers at once; other questions are answered from the composer.

#include <functional>
#include <memory>
#include <optional>

#include <QFrame>
#include <QList>

#include "app/components/glyph.h"
#include "app/components/tessarch_panel/tessarch_look.h"
#include "app/services/tessarch/tessarch_models.h"
#include "runtime/clock/clock.h"

class QLabel;
class QPushButton;

namespace wendrake {

class Timer;

inline constexpr Millis kTessarchCopiedFor{2'000};

// What the card shows of a question.
struct TessarchQuestionCardModel {
  QList<TessarchQuestionChoice> choices;  // "Continue"/"Cancel" made up for a bare confirm
  QString title;
  QString body;                      // empty, or differs from the title
  std::optional<QString> blockText;  // the code block, else the copy text
  QString copiedText;                // the copy text when given, else the block text
  Glyph glyph = Glyph::info;
  std::optional<QString> hint;       // under a card without choices
};
// `label(key, fallback)` localises the made-up choices.
TessarchQuestionCardModel tessarchQuestionCardModel(const TessarchPendingQuestion& q,
                                                    const std::function<QString(const QString&, const QString&)>& label = {});

// The command block: "Command", a copy button ("Copy", "Copied" for 2 s after a copy).
class TessarchCopyableBlock final : public QFrame {
  Q_OBJECT
 public:
  TessarchCopyableBlock(QString shown, QString copied, bool copyAllowed, std::function<void(const QString&)> copy,
                        QWidget* parent = nullptr);
  ~TessarchCopyableBlock() override;
  bool copied() const { return copied_; }
  void press();

 private:
  void refresh();
  QString copiedText_;
  bool allowed_;
  std::function<void(const QString&)> copy_;
  bool copied_ = false;
  QPushButton* button_;
  std::vector<std::unique_ptr<Timer>> resets_;  // each copy schedules its own reset
};

class TessarchQuestionCard final : public QFrame {
  Q_OBJECT
 public:
  using Answer = std::function<void(const QString& text, std::optional<QString> choiceId)>;
  TessarchQuestionCard(const TessarchPendingQuestion& question, bool enabled, const TessarchLook& look, Answer answer,
                       std::function<void(const QString&)> copy,
                       std::function<QString(const QString&, const QString&)> label = {}, QWidget* parent = nullptr);
  const TessarchQuestionCardModel& model() const { return model_; }
  QList<QPushButton*> choiceButtons() const { return buttons_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TessarchQuestionCardModel model_;
  TessarchLook look_;
  QList<QPushButton*> buttons_;
};

}  // namespace wendrake
