/*
 * Builds the PDF view with Qt's PDF module and hands it out through one C-named function that is
 * looked up at run time. The view owns its document, and the load result is reported through
 * exactly one of the two callbacks, if it is set, before the view is returned.
 */
#include "app/screens/files/pdf_preview_view.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>

namespace wendrake {

namespace {

QString pdfErrorText(QPdfDocument::Error error) {
  switch (error) {
    case QPdfDocument::Error::None: return {};
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("The PDF file was not found");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("The file is not a valid PDF");
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("The PDF is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("The PDF's protection is not supported");
    case QPdfDocument::Error::DataNotYetAvailable: return QStringLiteral("The PDF is not complete");
    // Leaves the switch for the general text below, which also serves a value that has no case
    // here.
    case QPdfDocument::Error::Unknown: break;
  }
  return QStringLiteral("The PDF could not be opened");
}

// Lets go of its document before the view comes apart: a document closing inside
// the view's own teardown signals a view that is half gone.
class PreviewPdfView final : public QPdfView {
 public:
  using QPdfView::QPdfView;
  ~PreviewPdfView() override {
    // The pointer is fetched first because document() is null once the view is detached. Deleting
    // the document here also takes it off the view's child list, so QObject's teardown does not
    // delete it a second time.
    QPdfDocument* doc = document();
    setDocument(nullptr);
    delete doc;
  }
};

QWidget* buildPdfPreviewView(const QString& localFile, PdfViewCallbacks callbacks, QWidget* parent) {
  auto* view = new PreviewPdfView(parent);
  view->setObjectName(QStringLiteral("preview-pdf-view"));
  auto* document = new QPdfDocument(view);
  view->setDocument(document);
  view->setPageMode(QPdfView::PageMode::MultiPage);
  view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view->setPageSpacing(12);
  view->setDocumentMargins(QMargins(12, 12, 12, 12));
  view->setStyleSheet(QStringLiteral("QPdfView { background: #1E1E1E; border: none; }"));
  const QPdfDocument::Error error = document->load(localFile);
  // A failed load still returns the view, just with no pages, so the caller learns of it only
  // through onError.
  if (error != QPdfDocument::Error::None) {
    if (callbacks.onError) callbacks.onError(pdfErrorText(error));
  } else if (callbacks.onReady) {
    callbacks.onReady();
  }
  return view;
}

}  // namespace

}  // namespace wendrake

// Looked up by name when the preview sheet first shows a PDF.
extern "C" QWidget* wendrake_make_pdf_preview_view(const QString& localFile, wendrake::PdfViewCallbacks callbacks,
                                                   QWidget* parent) {
  return wendrake::buildPdfPreviewView(localFile, std::move(callbacks), parent);
}
