#pragma once
// Where a narration belongs and how far it has come: the phase the bubble, the
// status icons and the speak buttons show, the pane target's text form, and the
// fingerprint that tells whether a pane changed since its last narration.

#include <optional>

#include <QString>

namespace wendrake {

// The active narration is never in `error`: that is what a target reports for 8 s
// after it failed.
enum class NarrationPhase { idle, requesting, synthesizing, speaking, error };

// "NarrationPhase." and the value's name.
QString narrationPhaseName(NarrationPhase phase);

// "pane:" + connection id + "/" + pane id (nothing after the "/" without a pane).
QString narrationPaneTarget(const QString& connectionId, const std::optional<QString>& paneId);

// Box-drawing, block, geometric-shape and braille characters become blanks, white
// space runs become one blank, trimmed: borders and spinners do not count as change.
QString narrationContentFingerprint(const QString& text);

}  // namespace wendrake
