#pragma once
// Columns, rows and scroll areas that reach the edges of what holds them: no
// margins and no frame, so a widget's own padding (or its parent's layout) decides
// where its content starts.

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace wendrake {

// Spacing left to the style, as a fresh layout has it.
inline constexpr int kStyleSpacing = -1;

// A column without margins, installed on `host` when one is given, with `spacing`
// between its items.
QVBoxLayout* edgeColumn(QWidget* host = nullptr, int spacing = kStyleSpacing);
// The same as a row.
QHBoxLayout* edgeRow(QWidget* host = nullptr, int spacing = kStyleSpacing);

// A scroll area without a frame whose widget is resized to fill it (and grows past
// it only where the widget needs more room).
QScrollArea* edgeScrollArea(QWidget* parent = nullptr);

}  // namespace wendrake
