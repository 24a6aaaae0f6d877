/*
 * Feeds scripted Qt key events to a TerminalKeyMapper and compares what reaches its sink with the
 * expected terminal bytes and tmux key names. One mapper serves a whole script, because it
 * remembers modifiers from one event to the next and a named key may use one up. The table checks
 * what is sent; the second test checks return values, flags, auto-repeat and an empty sink.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "app/components/terminal_text/terminal_key_mapping.h"

namespace wendrake {
namespace {

const QString kEsc = QString(QChar(0x1B));

// One step of a key script: a press (or release) with the modifiers the event
// itself reports and its character text.
struct KeyStep {
  QEvent::Type type;
  int key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  QString text;
  bool autoRepeat = false;
};

KeyStep press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
  return {QEvent::KeyPress, key, mods, std::move(text)};
}
KeyStep release(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {QEvent::KeyRelease, key, mods, {}}; }

struct KeyScriptResult {
  QList<KeyInputEvent> sent;
  QList<bool> handled;
};

// `handled` gets one entry per step, while `sent` grows only when the sink is called, so the two
// lists can differ in length.
KeyScriptResult runKeyScript(TerminalKeyMapper& mapper, const QList<KeyStep>& steps) {
  KeyScriptResult out;
  for (const KeyStep& s : steps) {
    QKeyEvent event(s.type, s.key, s.modifiers, s.text, s.autoRepeat);
    out.handled.append(mapper.handleKeyEvent(event, [&out](const KeyInputEvent& e) { out.sent.append(e); }));
  }
  return out;
}

KeyInputEvent named(QString data, QString tmux) { return {std::move(data), true, std::move(tmux)}; }
KeyInputEvent typed(QString data) { return {std::move(data), false, std::nullopt}; }

TEST(TerminalKeyMappingTest, ModifiedKeysTable) {
  const auto C = Qt::ControlModifier;
  const auto A = Qt::AltModifier;
  const auto S = Qt::ShiftModifier;
  struct Row {
    const char* name;
    QList<KeyStep> steps;
    QList<KeyInputEvent> expected;
  };
  // The number after the first semicolon is xterm's modifier code, 1 plus 1 for Shift, 2 for Alt
  // or 4 for Ctrl. A named key encodes at most one modifier and can spend it although the next
  // event still reports it: after Ctrl+Home a second Home sends the plain sequence, and
  // Ctrl+Shift+PageUp spends Shift, so the next press sends Ctrl's code 5. Up under Ctrl+Shift and
  // Tab under Ctrl keep their flags instead.
  const Row rows[] = {
      {"ctrl c", {press(Qt::Key_Control, C), press(Qt::Key_C, C, "c")}, {typed(QString(QChar(0x03)))}},
      {"ctrl alt c",
       {press(Qt::Key_Control, C), press(Qt::Key_Alt, C | A), press(Qt::Key_C, C | A, "c")},
       {typed(kEsc + QChar(0x03))}},
      {"ctrl space and bracket unchanged",
       {press(Qt::Key_Control, C), press(Qt::Key_Space, C, " "), press(Qt::Key_BracketLeft, C, "[")},
       {typed(" "), typed("[")}},
      {"shift enter then enter",
       {press(Qt::Key_Shift, S), press(Qt::Key_Return, S), press(Qt::Key_Return, S)},
       {named(kEsc + "[27;2;13~", "S-Enter"), named("\r", "Enter")}},
      {"shift tab", {press(Qt::Key_Shift, S), press(Qt::Key_Backtab, S)}, {named(kEsc + "[Z", "BTab")}},
      {"ctrl tab keeps ctrl",
       {press(Qt::Key_Control, C), press(Qt::Key_Tab, C), press(Qt::Key_A, C, "a")},
       {named("\t", "Tab"), typed(QString(QChar(0x01)))}},
      {"ctrl shift up keeps both",
       {press(Qt::Key_Control, C), press(Qt::Key_Shift, C | S), press(Qt::Key_Up, C | S), press(Qt::Key_Up, C | S)},
       {named(kEsc + "[1;2A", "S-Up"), named(kEsc + "[1;2A", "S-Up")}},
      {"alt left", {press(Qt::Key_Alt, A), press(Qt::Key_Left, A)}, {named(kEsc + "[1;3D", "M-Left")}},
      {"ctrl home then home",
       {press(Qt::Key_Control, C), press(Qt::Key_Home, C), press(Qt::Key_Home, C)},
       {named(kEsc + "[1;5H", "C-Home"), named(kEsc + "[H", "Home")}},
      {"shift f5", {press(Qt::Key_Shift, S), press(Qt::Key_F5, S)}, {named(kEsc + "[15;2~", "S-F5")}},
      {"f1 and alt f1",
       {press(Qt::Key_F1), press(Qt::Key_Alt, A), press(Qt::Key_F1, A)},
       {named(kEsc + "OP", "F1"), named(kEsc + "[1;3P", "M-F1")}},
      {"ctrl shift page up encodes shift only",
       {press(Qt::Key_Control, C), press(Qt::Key_Shift, C | S), press(Qt::Key_PageUp, C | S),
        press(Qt::Key_PageUp, C | S)},
       {named(kEsc + "[5;2~", "S-PPage"), named(kEsc + "[5;5~", "C-PPage")}},
      {"plain named keys",
       {press(Qt::Key_Escape), press(Qt::Key_Delete), press(Qt::Key_End), press(Qt::Key_PageDown), press(Qt::Key_F12),
        press(Qt::Key_F4), press(Qt::Key_Down)},
       {named(kEsc, "Escape"), named(kEsc + "[3~", "DC"), named(kEsc + "[F", "End"), named(kEsc + "[6~", "NPage"),
        named(kEsc + "[24~", "F12"), named(kEsc + "OS", "F4"), named(kEsc + "[B", "Down")}},
      {"insert ignored", {press(Qt::Key_Insert)}, {}},
      {"ctrl released by a lost key-up", {press(Qt::Key_Control, C), press(Qt::Key_C, Qt::NoModifier, "c")},
       {typed("c")}},
  };
  // Ctrl with a letter keeps its low five bits, so "c" (0x63) becomes 0x03, and Alt puts ESC in
  // front. A remembered modifier that the event no longer reports is dropped, which the last row
  // relies on.
  for (const Row& r : rows) {
    // A new mapper for each row keeps a modifier left pressed at the end of one script out of the
    // next.
    TerminalKeyMapper mapper;
    EXPECT_EQ(runKeyScript(mapper, r.steps).sent, r.expected) << r.name;
  }
}

TEST(TerminalKeyMappingTest, HandledAndIgnoredEvents) {
  TerminalKeyMapper mapper;
  // Shift alone: the press is handled and sends nothing; the release is ignored.
  auto shift = runKeyScript(mapper, {press(Qt::Key_Shift, Qt::ShiftModifier), release(Qt::Key_Shift)});
  EXPECT_TRUE(shift.sent.isEmpty());
  EXPECT_EQ(shift.handled, (QList<bool>{true, false}));
  // The release returned false, yet it still cleared the flag.
  EXPECT_FALSE(mapper.shift());

  // Backspace repeats send DEL each time.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(), true);
  int dels = 0;
  for (int i = 0; i < 3; ++i) {
    // The comparison is made before the addition, so a call adds 1 only for DEL. The event's text
    // is empty, so the character has to come from the key code.
    mapper.handleKeyEvent(repeat, [&dels](const KeyInputEvent& e) { dels += e.data == QString(QChar(0x7F)); });
  }
  EXPECT_EQ(dels, 3);

  auto ignored = runKeyScript(mapper, {press(Qt::Key_Insert), press(Qt::Key_unknown)});
  EXPECT_EQ(ignored.handled, (QList<bool>{false, false}));

  // Without a sink nothing is handled and no flag changes.
  QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_FALSE(mapper.handleKeyEvent(ctrl, {}));
  // No earlier step pressed Ctrl on this mapper, so a set flag could only come from the press
  // without a sink.
  EXPECT_FALSE(mapper.ctrl());

  mapper.setModifiers(true, true, true);
  mapper.clearModifiers();
  EXPECT_FALSE(mapper.ctrl() || mapper.alt() || mapper.shift());
}

}  // namespace
}  // namespace wendrake
