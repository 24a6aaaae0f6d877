#pragma once
// tmux key names ("Enter", "BSpace", "C-c", "M-Left", "C-S-Up") turned into the bytes
// a terminal would receive, so the daemon and the input queue only see literal text.

#include <optional>

#include <QString>

namespace wendrake {

// The bytes of a key name, or none when the name means nothing here. One character
// stands for itself; named keys come from one table; "C-" and a letter is a control
// character; "M-" prefixes ESC to the rest; other modifier sets apply only to cursor
// and tilde keys (xterm's "1;<param>" forms).
std::optional<QString> tmuxKeyToInputBytes(const QString& keyName);

}  // namespace wendrake
