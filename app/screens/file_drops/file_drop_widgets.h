#pragma once
// Pieces the file-drop screens share.

#include <QString>

#include "app/components/glyph.h"

class QWidget;

namespace wendrake {

// A centred icon (42, primary colour), a title and a centred body.
QWidget* makeFileDropMessageState(Glyph icon, const QString& title, const QString& body, const QString& objectName = {});

}  // namespace wendrake
