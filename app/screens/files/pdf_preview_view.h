#pragma once
// The PDF viewer of the preview sheet: all pages of a local PDF file, one under the
// other, fitted to the width, on a dark background. Built apart from the rest of the
// application so that only it sees the PDF library.

#include <functional>

#include <QString>

class QWidget;

namespace wendrake {

struct PdfViewCallbacks {
  // The document opened.
  std::function<void()> onReady;
  // It could not be opened; the viewer's own text.
  std::function<void(const QString&)> onError;
};

// A viewer of `localFile`, owned by `parent`. The callbacks may run before it returns.
QWidget* makePdfPreviewView(const QString& localFile, PdfViewCallbacks callbacks, QWidget* parent);

}  // namespace wendrake
