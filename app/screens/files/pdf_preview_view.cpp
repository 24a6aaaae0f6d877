// The PDF viewer comes from the preview media library, loaded the first time a PDF is
// shown; without it the sheet says so in place of the pages.
#include "app/screens/files/pdf_preview_view.h"

#include <QLabel>

#include "runtime/platform/lazy_library.h"

namespace wendrake {

QWidget* makePdfPreviewView(const QString& localFile, PdfViewCallbacks callbacks, QWidget* parent) {
  static LazyLibrary library(QStringLiteral("wendrake_preview_media"));
  using Make = QWidget* (*)(const QString&, PdfViewCallbacks, QWidget*);
  if (const auto make = reinterpret_cast<Make>(library.resolve("wendrake_make_pdf_preview_view"))) {
    return make(localFile, std::move(callbacks), parent);
  }
  const QString text = QStringLiteral("The PDF viewer is not installed");
  auto* missing = new QLabel(text, parent);
  missing->setObjectName(QStringLiteral("preview-pdf-view"));
  missing->setAlignment(Qt::AlignCenter);
  if (callbacks.onError) callbacks.onError(text);
  return missing;
}

}  // namespace wendrake
