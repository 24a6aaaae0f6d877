#pragma once
// Text measurement over QTextLayout: how much room a text takes when wrapped at a
// width, cut at a number of lines, with a line height factor.

#include <QFont>
#include <QSizeF>
#include <QString>

namespace wendrake {

struct TextMeasureOptions {
  qreal wrapWidth = -1;       // below zero: no wrapping
  int maxLines = 0;           // 0: no limit
  qreal lineHeightFactor = 1.0;  // line height as a multiple of the font's height
};

struct TextMetrics {
  QSizeF size;
  int lineCount = 0;
  bool truncated = false;  // more lines than maxLines allowed
  qreal lineHeight = 0;
};

TextMetrics measureText(const QString& text, const QFont& font, const TextMeasureOptions& options = {});

}  // namespace wendrake
