/*
 * Shows a pending question as a card with a title, an optional body, a copyable block, and either
 * choice buttons or a hint to type. tessarchQuestionCardModel first reduces the question to what
 * will be shown, settling fallbacks and duplicates, and the card's constructor then builds its
 * widgets from that model alone. Answers and copied text leave through the callbacks passed in.
 * The card has no update path: its content and enabled state are fixed at construction. Only the
 * copy button changes later, when a press marks it as copied for a while.
 */
#include "app/components/tessarch_panel/tessarch_question_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

// Absent and blank text both come back empty, so the model below needs just one test for either.
QString cardTrimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// A row that lays its buttons out left to right and wraps them onto new lines.
class TessarchChoiceFlow final : public QWidget {
 public:
  explicit TessarchChoiceFlow(QWidget* parent) : QWidget(parent) {}
  void add(QWidget* w) {
    // Reparenting hands ownership to the flow; items_ only keeps the order. Buttons get their
    // geometry at the next resize.
    w->setParent(this);
    items_.push_back(w);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  // Before the first layout the width can be 0, which would put each button on its own line, so
  // 300 stands in for it.
  QSize sizeHint() const override { return QSize(width() > 0 ? width() : 300, heightForWidth(width() > 0 ? width() : 300)); }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // One walk both measures and places, so the height reported to the layout matches the lines
  // drawn. At width 200, buttons 90, 80 and 60 wide and 30 high put the third on a second line at
  // y 38, for a height of 68.
  int place(int width, bool apply) const {
    int x = 0, y = 0, line = 0;
    for (QWidget* w : items_) {
      const QSize s = w->sizeHint();
      // The test on x keeps a button wider than the row from leaving an empty line above it; it
      // gets its own line and is cut to the row's width.
      if (x > 0 && x + s.width() > width) {
        x = 0;
        y += line + 8;
        line = 0;
      }
      if (apply) w->setGeometry(x, y, std::min(s.width(), width), s.height());
      x += s.width() + 8;
      line = std::max(line, s.height());
    }
    return y + line;
  }
  QList<QWidget*> items_;
};

}  // namespace

TessarchQuestionCardModel tessarchQuestionCardModel(const TessarchPendingQuestion& q,
                                                    const std::function<QString(const QString&, const QString&)>& label) {
  const auto text = [&](const char* key, const char* fallback) {
    return label ? label(QString::fromLatin1(key), QString::fromLatin1(fallback)) : QString::fromLatin1(fallback);
  };
  TessarchQuestionCardModel m;
  m.choices = q.choices;
  // Stands in only when the question brings no choices of its own. The ids stay "yes" and "no"
  // whatever language the labels are in, so the answer can be told apart by id.
  if (m.choices.isEmpty() && q.inputMode == QLatin1String("confirm")) {
    m.choices = {TessarchQuestionChoice{QStringLiteral("yes"), text("tessarchContinue", "Continue"), {}, {}},
                 TessarchQuestionChoice{QStringLiteral("no"), text("tessarchCancel", "Cancel"), {}, {}}};
  }
  const QString title = cardTrimmedOr(q.title);
  m.title = title.isEmpty() ? q.question : title;
  const QString body = cardTrimmedOr(q.body);
  // When the title fell back to the question, a body repeating it would show the same words twice.
  m.body = body == m.title ? QString() : body;
  const QString code = cardTrimmedOr(q.codeBlock);
  // The code block wins over the copy text for display, but the copy text wins for the clipboard
  // and is taken untrimmed. With the code "$ make" and the copy text "make", the card shows the
  // first and copies the second.
  const QString block = code.isEmpty() ? cardTrimmedOr(q.copyText) : code;
  if (!block.isEmpty()) m.blockText = block;
  m.copiedText = q.copyText ? *q.copyText : block;
  if (q.kind == QLatin1String("action_card")) {
    m.glyph = Glyph::check;
  } else if (q.kind == QLatin1String("artifact_request")) {
    m.glyph = Glyph::uploadFile;
  } else if (q.kind == QLatin1String("progress")) {
    m.glyph = Glyph::sync;
  } else if (q.kind == QLatin1String("confirm")) {
    m.glyph = Glyph::checkCircle;
  } else {
    m.glyph = Glyph::info;
  }
  // Runs after the confirm choices are filled in, so a confirm question gets buttons and no hint.
  // Action cards and progress cards ask for no typed answer.
  if (m.choices.isEmpty() && q.kind != QLatin1String("action_card") && q.kind != QLatin1String("progress")) {
    m.hint = q.kind == QLatin1String("artifact_request") ? QStringLiteral("Paste the output or file path below.")
                                                         : QStringLiteral("Type your answer below.");
  }
  return m;
}

TessarchCopyableBlock::TessarchCopyableBlock(QString shown, QString copied, bool copyAllowed,
                                             std::function<void(const QString&)> copy, QWidget* parent)
    : QFrame(parent), copiedText_(std::move(copied)), allowed_(copyAllowed), copy_(std::move(copy)) {
  setObjectName(QStringLiteral("tessarchCommandBlock"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);
  auto* header = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Command"), this);
  QFont lf = label->font();
  lf.setPixelSize(11);
  lf.setBold(true);
  label->setFont(lf);
  header->addWidget(label);
  header->addStretch();
  button_ = new QPushButton(this);
  button_->setObjectName(QStringLiteral("tessarchCopyButton"));
  button_->setFlat(true);
  button_->setEnabled(allowed_);
  QObject::connect(button_, &QPushButton::clicked, this, [this] { press(); });
  header->addWidget(button_);
  layout->addLayout(header);
  auto* code = new QLabel(shown, this);
  code->setObjectName(QStringLiteral("tessarchCommandText"));
  code->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont mono(QStringLiteral("JetBrains Mono"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(12);
  code->setFont(mono);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(code);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The label keeps its own width, so long lines scroll sideways instead of being squeezed.
  scroll->setWidgetResizable(false);
  // The vertical scroll bar is off, so the fixed height has to hold all the lines. It is measured
  // after the monospace font is set, as another font would give another height.
  scroll->setFixedHeight(code->sizeHint().height() + 14);
  layout->addWidget(scroll);
  refresh();
}

TessarchCopyableBlock::~TessarchCopyableBlock() = default;

// The mark is set whether or not a copy callback was given, and the callback runs before it.
void TessarchCopyableBlock::press() {
  if (!allowed_) return;
  if (copy_) copy_(copiedText_);
  copied_ = true;
  auto reset = std::make_unique<Timer>();
  reset->start(kTessarchCopiedFor, [this] {
    copied_ = false;
    refresh();
  });
  // Kept as a member because a local timer would be destroyed when press returns, before it is
  // due.
  resets_.push_back(std::move(reset));
  refresh();
}

void TessarchCopyableBlock::refresh() { button_->setText(copied_ ? QStringLiteral("✓ Copied") : QStringLiteral("Copy")); }

TessarchQuestionCard::TessarchQuestionCard(const TessarchPendingQuestion& question, bool enabled,
                                           const TessarchLook& look, Answer answer,
                                           std::function<void(const QString&)> copy,
                                           std::function<QString(const QString&, const QString&)> label,
                                           QWidget* parent)
    : QFrame(parent), model_(tessarchQuestionCardModel(question, label)), look_(look) {
  setObjectName(QStringLiteral("tessarchQuestionCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(glyphPixmap(model_.glyph, look.primary, 18, devicePixelRatioF()));
  header->addWidget(icon);
  auto* title = new QLabel(model_.title, this);
  title->setObjectName(QStringLiteral("tessarchQuestionTitle"));
  title->setWordWrap(true);
  QFont tf = title->font();
  tf.setBold(true);
  title->setFont(tf);
  header->addWidget(title, 1);
  layout->addLayout(header);
  if (!model_.body.isEmpty()) {
    auto* body = new QLabel(model_.body, this);
    body->setObjectName(QStringLiteral("tessarchQuestionBody"));
    body->setWordWrap(true);
    setFontPixelSize(body, 13);
    setTextColour(body, tessarchAlpha(look.onSurface, 0.78));
    layout->addWidget(body);
  }
  if (model_.blockText) {
    // The callback is moved into the block, so it is not usable in this constructor afterwards.
    layout->addWidget(new TessarchCopyableBlock(*model_.blockText, model_.copiedText, enabled, std::move(copy), this));
  }
  if (!model_.choices.isEmpty()) {
    auto* flow = new TessarchChoiceFlow(this);
    for (const auto& choice : model_.choices) {
      auto* b = new QPushButton(choice.label);
      b->setObjectName(QStringLiteral("tessarchChoice_") + choice.id);
      b->setEnabled(enabled);
      // A missing or unknown style leaves the button with its default look.
      const QString style = choice.style.value_or(QString());
      if (style == QLatin1String("primary")) {
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:black;border-radius:14px;padding:6px 14px;}")
                             .arg(look.primary.name()));
      } else if (style == QLatin1String("danger")) {
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border-radius:14px;padding:6px 14px;}")
                             .arg(look.errorContainer.name(QColor::HexArgb), look.error.name()));
      }
      // Everything is captured by value, since the click comes long after the constructor's
      // arguments are gone. The callback gets the label first and the id second.
      QObject::connect(b, &QPushButton::clicked, this, [answer, choice, enabled] {
        if (enabled && answer) answer(choice.label, choice.id);
      });
      flow->add(b);
      buttons_.push_back(b);
    }
    layout->addWidget(flow);
  } else if (model_.hint) {
    auto* hint = new QLabel(*model_.hint, this);
    hint->setObjectName(QStringLiteral("tessarchQuestionHint"));
    setFontPixelSize(hint, 11);
    setTextColour(hint, look.onSurfaceVariant);
    layout->addWidget(hint);
  }
}

void TessarchQuestionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Both colours are translucent, so what lies behind the card shows through.
  paintHairlineBox(p, rect(), tessarchAlpha(look_.primary, 0.5), tessarchAlpha(look_.primaryContainer, 0.55), 12);
}

}  // namespace wendrake
