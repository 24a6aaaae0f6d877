#pragma once
// Hardware keys into terminal input: named keys as xterm sequences with their tmux
// names, every other key as its typed character (Ctrl makes a letter a control
// code, Alt puts ESC in front). The Ctrl, Alt and Shift flags are the view's own:
// set by modifier key-downs, cleared by key-ups, by the keys that use them for a
// tmux prefix, and whenever focus goes or an event shows the key is not held, so
// a key-up lost to a window switch cannot leave Ctrl stuck.

#include <functional>
#include <optional>

#include <QString>

class QKeyEvent;

namespace wendrake {

struct KeyInputEvent {
  QString data;
  bool isSpecialKey = false;
  std::optional<QString> tmuxKey;
  bool operator==(const KeyInputEvent&) const = default;
};

class TerminalKeyMapper {
 public:
  using Sink = std::function<void(const KeyInputEvent&)>;

  // True when the event was handled (a modifier key-down, or something was sent).
  // Without a sink every event is ignored and nothing changes.
  bool handleKeyEvent(const QKeyEvent& event, const Sink& onKeyInput);

  // The named key `qtKey` under the current flags, consuming those it uses; none
  // for keys outside the table.
  std::optional<KeyInputEvent> mapNamedKey(int qtKey);
  // The character path; none for an empty text.
  std::optional<KeyInputEvent> mapCharacter(const QString& text) const;

  void clearModifiers() { ctrl_ = alt_ = shift_ = false; }
  bool ctrl() const { return ctrl_; }
  bool alt() const { return alt_; }
  bool shift() const { return shift_; }
  void setModifiers(bool ctrl, bool alt, bool shift) {
    ctrl_ = ctrl;
    alt_ = alt;
    shift_ = shift;
  }

  // 2 with Shift, else 5 with Ctrl, else 3 with Alt, else 0.
  int modifierParameter() const;
  QString _getFKeySequence(QChar finalChar) const;
  QString _getFinalCharSequence(QChar finalChar) const;
  QString _getParamSequence(int n) const;
  QString _getModifiedTmuxKey(const QString& name);

 private:
  bool ctrl_ = false;
  bool alt_ = false;
  bool shift_ = false;
};

}  // namespace wendrake
