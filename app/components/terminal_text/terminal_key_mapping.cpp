/*
 * Turns a Qt key event into the characters a terminal expects, with a tmux key name added for
 * named keys. handleKeyEvent first brings the three modifier flags up to date, then tries the
 * named keys, and last the typed text. The sequence builders only read the flags, while the tmux
 * name builder clears the one it uses, so a sequence has to be built before its name. The flags
 * outlive a single event, which is why each key press is also checked against the modifiers Qt
 * reports.
 */
#include "app/components/terminal_text/terminal_key_mapping.h"

#include <QKeyEvent>

namespace wendrake {

namespace {

const QChar kKeyMapEsc(0x1B);

QString keyMapEscThen(const char* rest) { return QString(kKeyMapEsc) + QLatin1String(rest); }

struct KeyMapArrow {
  int key;
  char finalChar;
  const char* name;
};
constexpr KeyMapArrow kKeyMapArrows[] = {
    {Qt::Key_Up, 'A', "Up"}, {Qt::Key_Down, 'B', "Down"}, {Qt::Key_Right, 'C', "Right"}, {Qt::Key_Left, 'D', "Left"}};

struct KeyMapParamKey {
  int key;
  int param;
  const char* name;
};
// These are xterm's codes for keys whose sequence ends in a tilde. They skip 16 and 22, so they
// cannot be counted up from the key.
constexpr KeyMapParamKey kKeyMapParamKeys[] = {
    {Qt::Key_Delete, 3, "DC"}, {Qt::Key_PageUp, 5, "PPage"}, {Qt::Key_PageDown, 6, "NPage"},
    {Qt::Key_F5, 15, "F5"},    {Qt::Key_F6, 17, "F6"},       {Qt::Key_F7, 18, "F7"},
    {Qt::Key_F8, 19, "F8"},    {Qt::Key_F9, 20, "F9"},       {Qt::Key_F10, 21, "F10"},
    {Qt::Key_F11, 23, "F11"},  {Qt::Key_F12, 24, "F12"},
};

bool keyMapIsModifierKey(int key) {
  return key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Shift;
}

}  // namespace

// Combinations are not encoded: Ctrl+Shift gives 2, just like Shift alone. _getModifiedTmuxKey
// tests the flags in the same order, which keeps the sequence and the tmux name in agreement.
int TerminalKeyMapper::modifierParameter() const {
  if (shift_) return 2;
  if (ctrl_) return 5;
  if (alt_) return 3;
  return 0;
}

// F1 is ESC O P when plain and ESC [1;2P with Shift: a parameter needs the bracket form.
QString TerminalKeyMapper::_getFKeySequence(QChar finalChar) const {
  const int m = modifierParameter();
  if (m != 0) return keyMapEscThen("[1;") + QString::number(m) + finalChar;
  return keyMapEscThen("O") + finalChar;
}

QString TerminalKeyMapper::_getFinalCharSequence(QChar finalChar) const {
  const int m = modifierParameter();
  if (m != 0) return keyMapEscThen("[1;") + QString::number(m) + finalChar;
  return keyMapEscThen("[") + finalChar;
}

// Delete is ESC [3~ when plain and ESC [3;3~ with Alt.
QString TerminalKeyMapper::_getParamSequence(int n) const {
  const int m = modifierParameter();
  QString out = keyMapEscThen("[") + QString::number(n);
  if (m != 0) out += QLatin1Char(';') + QString::number(m);
  return out + QLatin1Char('~');
}

// Clears one flag per call. With Shift and Ctrl both set, Home becomes S-Home and ctrl_ stays set.
QString TerminalKeyMapper::_getModifiedTmuxKey(const QString& name) {
  if (shift_) {
    shift_ = false;
    return QStringLiteral("S-") + name;
  }
  if (ctrl_) {
    ctrl_ = false;
    return QStringLiteral("C-") + name;
  }
  if (alt_) {
    alt_ = false;
    return QStringLiteral("M-") + name;
  }
  return name;
}

std::optional<KeyInputEvent> TerminalKeyMapper::mapNamedKey(int qtKey) {
  // The sequence is built while the flags are set; the tmux name then consumes one.
  auto modified = [this](QString sequence, const char* name) {
    QString tmux = _getModifiedTmuxKey(QLatin1String(name));
    return KeyInputEvent{std::move(sequence), true, std::move(tmux)};
  };
  switch (qtKey) {
    case Qt::Key_Escape:
      return KeyInputEvent{QString(kKeyMapEsc), true, QStringLiteral("Escape")};
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Shift+Enter has no classic sequence, so it uses xterm's form for modified keys, with 2 for
      // Shift and 13 for carriage return. Ctrl and Alt do not change Enter.
      if (shift_) {
        shift_ = false;
        return KeyInputEvent{keyMapEscThen("[27;2;13~"), true, QStringLiteral("S-Enter")};
      }
      return KeyInputEvent{QStringLiteral("\r"), true, QStringLiteral("Enter")};
    case Qt::Key_Backspace:
      return KeyInputEvent{QString(QChar(0x7F)), true, QStringLiteral("BSpace")};
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab, so both codes share this case and shift_ decides which
    // sequence is sent.
    case Qt::Key_Backtab:
      if (shift_) {
        shift_ = false;
        return KeyInputEvent{keyMapEscThen("[Z"), true, QStringLiteral("BTab")};
      }
      return KeyInputEvent{QStringLiteral("\t"), true, QStringLiteral("Tab")};
    case Qt::Key_Home:
      return modified(_getFinalCharSequence(QLatin1Char('H')), "Home");
    case Qt::Key_End:
      return modified(_getFinalCharSequence(QLatin1Char('F')), "End");
    case Qt::Key_F1:
      return modified(_getFKeySequence(QLatin1Char('P')), "F1");
    case Qt::Key_F2:
      return modified(_getFKeySequence(QLatin1Char('Q')), "F2");
    case Qt::Key_F3:
      return modified(_getFKeySequence(QLatin1Char('R')), "F3");
    case Qt::Key_F4:
      return modified(_getFKeySequence(QLatin1Char('S')), "F4");
    default:
      break;
  }
  for (const KeyMapArrow& arrow : kKeyMapArrows) {
    if (arrow.key != qtKey) continue;
    // Arrows pick their form by the flags and consume none.
    const char* prefix = shift_ ? "S-" : ctrl_ ? "C-" : alt_ ? "M-" : "";
    // Ctrl+Left gives ESC [1;5D and C-Left, and ctrl_ stays set for the next arrow while the key
    // is held.
    const int m = modifierParameter();
    QString sequence = m != 0 ? keyMapEscThen("[1;") + QString::number(m) + QLatin1Char(arrow.finalChar)
                              : keyMapEscThen("[") + QLatin1Char(arrow.finalChar);
    return KeyInputEvent{std::move(sequence), true, QLatin1String(prefix) + QLatin1String(arrow.name)};
  }
  for (const KeyMapParamKey& key : kKeyMapParamKeys) {
    if (key.key == qtKey) return modified(_getParamSequence(key.param), key.name);
  }
  return std::nullopt;
}

std::optional<KeyInputEvent> TerminalKeyMapper::mapCharacter(const QString& text) const {
  if (text.isEmpty()) return std::nullopt;
  QString data = text;
  if (ctrl_ && data.size() == 1) {
    const char16_t c = data.at(0).unicode();
    // Keeping the low five bits turns 'c' (0x63) into 0x03, and 'C' gives the same. Text that is
    // already a control character passes unchanged.
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) data = QString(QChar(char16_t(c & 0x1F)));
  }
  // Added after the Ctrl step, which only accepts a single character; Ctrl+Alt+C becomes ESC
  // followed by 0x03.
  if (alt_) data.prepend(kKeyMapEsc);
  return KeyInputEvent{std::move(data), false, std::nullopt};
}

bool TerminalKeyMapper::handleKeyEvent(const QKeyEvent& event, const Sink& onKeyInput) {
  if (!onKeyInput) return false;
  const int key = event.key();
  if (event.type() == QEvent::KeyRelease) {
    if (key == Qt::Key_Control) ctrl_ = false;
    if (key == Qt::Key_Alt || key == Qt::Key_AltGr) alt_ = false;
    if (key == Qt::Key_Shift) shift_ = false;
    return false;
  }
  if (event.type() != QEvent::KeyPress) return false;
  // The flag comes from the key itself and the method returns before the check below, so it does
  // not depend on what modifiers() says during the modifier's own press.
  if (keyMapIsModifierKey(key)) {
    if (key == Qt::Key_Control) ctrl_ = true;
    if (key == Qt::Key_Alt || key == Qt::Key_AltGr) alt_ = true;
    if (key == Qt::Key_Shift) shift_ = true;
    return true;
  }
  // An event that shows a modifier is up proves its key-up went elsewhere.
  const Qt::KeyboardModifiers held = event.modifiers();
  // This check only clears flags. Setting one takes a modifier key-down or setModifiers.
  if (!(held & Qt::ControlModifier)) ctrl_ = false;
  if (!(held & Qt::AltModifier)) alt_ = false;
  if (!(held & Qt::ShiftModifier)) shift_ = false;

  // Named keys go first because some of them, such as Return and Tab, also carry text that
  // mapCharacter would accept.
  if (auto named = mapNamedKey(key)) {
    onKeyInput(*named);
    return true;
  }
  if (auto typed = mapCharacter(event.text())) {
    onKeyInput(*typed);
    return true;
  }
  return false;
}

}  // namespace wendrake
