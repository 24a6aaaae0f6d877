// The plain composer the input sheet holds until the full composer exists: a
// multi-line editor (Enter inserts a newline), Send (commits with Enter) and Cancel
// (abandons the intent); Escape closes it with the draft kept.
#include <algorithm>

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/models/composing_safe_text_editing_controller.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "runtime/async/spawn.h"

namespace wendrake {

namespace plain_composer_detail {

// Builds the input sheet's widget tree around a multi-line editor and wires it to the callbacks in
// the params. Edits reach the owner through onChanged, while a submit reads the text from the
// editor itself. The editor also mirrors its text, caret and composing range into a controller,
// which can refuse an input-method composition before the base class draws it. The signal handlers
// share one heap copy of the params, so the callbacks stay valid after the builder returns.
constexpr int kComposerEditorMinHeight = 72;

// Every input-method change passes the composing-safe controller; a composition it
// drops is not shown.
class ComposerTextEdit final : public QPlainTextEdit {
 public:
  explicit ComposerTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
      if (!inInputMethod_) controller_.setText(toPlainText());
    });
  }
  ComposingSafeTextEditingController& controller() { return controller_; }

 protected:
  // Works out the value the event would produce, offers it to the controller, then lets the base
  // class apply either the whole event or just its commit. With "abc", the caret at 3, no commit
  // and the preedit "de", the controller is offered "abcde" with the caret at 5 and composing from
  // 3 to 5.
  void inputMethodEvent(QInputMethodEvent* e) override {
    const QString doc = toPlainText();
    const QTextCursor cur = textCursor();
    int from = cur.selectionStart();
    int to = cur.selectionEnd();
    // An explicit replacement range counts from the cursor position and takes the place of the
    // selection: position 5 with start -2 and length 2 gives 3 to 5. Clamping keeps both ends
    // inside the document.
    if (e->replacementLength() > 0 || e->replacementStart() != 0) {
      from = std::clamp(cur.position() + e->replacementStart(), 0, static_cast<int>(doc.size()));
      to = std::clamp(from + e->replacementLength(), from, static_cast<int>(doc.size()));
    }
    const QString committed = doc.left(from) + e->commitString() + doc.mid(to);
    const int caret = from + static_cast<int>(e->commitString().size());
    const QString pre = e->preeditString();
    const int end = caret + static_cast<int>(pre.size());
    TextEditingValue next{committed.left(caret) + pre + committed.mid(caret), end, end, pre.isEmpty() ? -1 : caret,
                          pre.isEmpty() ? -1 : end};
    // Applying the event can emit textChanged; the flag keeps that handler from replacing the
    // controller's value, composing range included, with plain text.
    inInputMethod_ = true;
    controller_.setValue(std::move(next));
    // A fresh event with an empty preedit carries the commit and its replacement range, so
    // committed text is not lost along with the refused composition.
    if (!pre.isEmpty() && !controller_.value().hasComposing()) {
      QInputMethodEvent commitOnly(QString(), {});
      commitOnly.setCommitString(e->commitString(), e->replacementStart(), e->replacementLength());
      QPlainTextEdit::inputMethodEvent(&commitOnly);
    } else {
      QPlainTextEdit::inputMethodEvent(e);
    }
    inInputMethod_ = false;
  }

 private:
  ComposingSafeTextEditingController controller_;
  bool inInputMethod_ = false;
};

}  // namespace plain_composer_detail

QWidget* makePlainTerminalComposer(TerminalComposerParams params) {
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("terminal-composer"));
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(12, 10, 12, 10);
  auto* editor = new plain_composer_detail::ComposerTextEdit(root);
  editor->setObjectName(QStringLiteral("terminal-composer-editor"));
  editor->setPlaceholderText(QStringLiteral("Type a command for the pane"));
  editor->setMinimumHeight(plain_composer_detail::kComposerEditorMinHeight);
  // The draft goes in before onChanged is connected, so restoring it is not reported as an edit.
  editor->setPlainText(params.initialText);
  editor->moveCursor(QTextCursor::End);
  column->addWidget(editor, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), root);
  cancel->setObjectName(QStringLiteral("terminal-composer-cancel"));
  auto* send = new QPushButton(QStringLiteral("Send"), root);
  send->setObjectName(QStringLiteral("terminal-composer-send"));
  send->setDefault(false);
  send->setAutoDefault(false);
  row->addWidget(cancel);
  row->addWidget(send);
  column->addLayout(row);

  auto shared = std::make_shared<TerminalComposerParams>(std::move(params));
  QObject::connect(editor, &QPlainTextEdit::textChanged, root, [shared, editor] {
    if (shared->onChanged) shared->onChanged(editor->toPlainText());
  });
  QObject::connect(cancel, &QPushButton::clicked, root, [shared] {
    if (shared->onAbandon) shared->onAbandon();
    if (shared->close) shared->close();
  });
  QObject::connect(send, &QPushButton::clicked, root, [shared, editor, send] {
    if (!shared->onSubmit) return;
    // Disabled before the commit starts, so a second click cannot submit the same text again while
    // the first is pending.
    send->setEnabled(false);
    const QString text = editor->toPlainText();
    // The sheet closes once the commit has an outcome, so its message shows over it.
    spawn([](std::shared_ptr<TerminalComposerParams> p, QString t) -> QCoro::Task<void> {
      // The params and text come in as coroutine parameters, which live in its frame; captures
      // would belong to a temporary lambda that is gone once the coroutine suspends.
      auto task = p->onSubmit(std::move(t), true, UserOperationSource::modalInput, MergeFinalAsrText{});
      (void)co_await std::move(task);
      if (p->close) p->close();
    }(shared, text), "terminal.composer_submit");
  });
  // Focus given to the sheet lands in the editor; Escape closes it and keeps the
  // draft, which is saved on every change.
  root->setFocusProxy(editor);
  editor->setFocus();
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, root, [shared] {
    if (shared->close) shared->close();
  });
  return root;
}

}  // namespace wendrake
