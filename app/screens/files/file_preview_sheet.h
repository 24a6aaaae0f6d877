#pragma once
// The bottom sheet that shows one file of a remote machine: text (plain, highlighted,
// line-numbered or in an editor), markdown rendered or as source, an image, a PDF,
// audio or video, or a card saying there is no preview. It decides what to show
// from the name, the size and, for unknown names, the first 4 KiB; it reads through
// the machine's file service. Media the players need locally are copied into the
// application's private temporary folder and deleted when the sheet closes.

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/screens/files/file_kind.h"
#include "runtime/async/alive.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace wendrake {

class DaemonFileService;
class MediaPlayer;
class PreviewLoadingView;
class ProviderContainer;

inline constexpr double kPreviewSheetMaxHeight = 0.85;

struct FilePreviewParams {
  std::shared_ptr<DaemonFileService> fileService;
  QString path;
  QString name;
  qint64 size = 0;  // 0 when the opener does not know it
  QString connectionId;
  QString scopeKey;
  QString paneId;
  std::optional<int> initialLine;  // 1-based
  std::function<void(const QString&)> onMessage;
  std::function<void()> onDownload;
};

class FilePreviewSheet : public QWidget {
  Q_OBJECT
 public:
  FilePreviewSheet(ProviderContainer& container, FilePreviewParams params, QWidget* parent = nullptr);
  ~FilePreviewSheet() override;

  const FilePreviewParams& params() const { return params_; }
  // The page that opened the sheet: "Reveal in Remote Files" pushes onto its navigator.
  void setOpener(QWidget* opener) { opener_ = opener; }
  FileKind kind() const { return kind_; }
  bool isMarkdown() const;
  // Text by extension or by sniffing.
  bool isText() const { return kind_ == FileKind::text || sniffedAsText_; }

  // ---- state ----
  qint64 effectiveSize() const { return effectiveSize_; }
  bool isDirectory() const { return isDirectory_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  std::optional<PreviewMode> mode() const { return mode_; }
  const std::optional<QString>& text() const { return text_; }
  const std::optional<QString>& textError() const { return textError_; }
  bool textLoading() const { return textLoading_; }
  bool tooLarge() const { return tooLarge_; }
  bool sniffing() const { return sniffing_; }
  bool sniffedAsText() const { return sniffedAsText_; }
  bool wordWrap() const { return wordWrap_; }
  bool editing() const { return editing_; }
  bool saving() const { return saving_; }
  const std::optional<QString>& saveError() const { return saveError_; }
  QPlainTextEdit* editBuffer() const;
  bool isDirty() const;
  const QByteArray& imageBytes() const { return imageBytes_; }
  const std::optional<QString>& imageError() const { return imageError_; }
  double imageProgress() const { return imageProgress_; }
  const std::optional<QString>& pdfError() const { return pdfError_; }
  const QString& pdfTempFile() const { return pdfTemp_; }
  const QString& pdfFile() const { return pdfFile_; }
  double pdfProgress() const { return pdfProgress_; }
  const std::optional<QString>& audioError() const { return audioError_; }
  const QString& audioTempFile() const { return audioTemp_; }
  MediaPlayer* audioPlayer() const { return audioPlayer_.get(); }
  const std::optional<QString>& videoError() const { return videoError_; }
  const QString& videoTempFile() const { return videoTemp_; }
  MediaPlayer* videoPlayer() const { return videoPlayer_.get(); }
  double mediaProgress() const;
  // Which body is shown ("text-plain", "markdown", "image", "generic", ...).
  const QString& bodyKey() const { return bodyKey_; }
  QWidget* body() const { return body_; }
  // The header's second line: size, " · ", path.
  QString headerSubtitle() const;
  bool modeToggleShown() const;
  bool wrapToggleShown() const;
  bool editButtonShown() const;

  // ---- operations (what the header and footer buttons run) ----
  void setMode(PreviewMode mode);
  void toggleWordWrap();
  void _enterEditMode();
  void _exitEditMode();
  void _revert();
  QCoro::Task<void> _save();
  void _reviewInBrowser();
  void _enqueueDownload();
  void _copyPath();
  void _toggleAudioPlayback();
  void _seekAudio(double fraction);
  // Closes the sheet (the close button).
  void closeSheet();
  // Asks before a save overwrites a file changed on the machine; tests replace it.
  std::function<QCoro::Task<bool>(QWidget* context)> confirmOverwrite;

 signals:
  void stateChanged();

 private:
  QCoro::Task<void> _init();
  QCoro::Task<void> _sniffText();
  QCoro::Task<void> _fetchText();
  QCoro::Task<void> _fetchImage();
  QCoro::Task<void> _fetchPdf();
  QCoro::Task<void> _fetchAudio();
  QCoro::Task<void> _fetchVideo();
  QCoro::Task<std::unique_ptr<MediaPlayer>> _copyAndOpen(QString prefix, QString* temp, double* progress,
                                                         std::optional<QString>* error, std::function<bool()> gone);
  // Creates a fresh temporary file for a copy (never over an existing name or link).
  QString _claimTempFile(const QString& prefix, QString* error);

  void build();
  void render();
  void renderHeader();
  void renderFooter();
  QString computeBodyKey() const;
  QWidget* makeBody(const QString& key);
  QWidget* _centerMessage(const QString& text, bool folderIcon = false);
  QWidget* _centerLoading(const QString& label, std::optional<double> progress);
  QWidget* _buildGenericPreview();
  QWidget* _buildTextPreview(const QString& key);
  QWidget* _buildLineNumberTextPreview();
  QWidget* _buildTextEditor();
  QWidget* _buildMarkdownPreview();
  QWidget* _buildImagePreview();
  QWidget* _buildPdfPreview();
  QWidget* _buildAudioPreview();
  QWidget* _buildVideoPreview();
  void _scheduleInitialLineScroll();
  void updateProgressViews();
  void updateAudioControls();
  QString text(const char* key, const char* english) const;
  void showSnack(const QString& text, int ms, bool error = false);

  ProviderContainer& container_;
  FilePreviewParams params_;
  FileKind kind_;

  qint64 effectiveSize_ = 0;
  bool isDirectory_ = false;
  std::optional<QString> loadError_;
  std::optional<PreviewMode> mode_;

  std::optional<QString> text_;
  std::optional<QString> textError_;
  bool textLoading_ = false;
  bool tooLarge_ = false;
  bool sniffing_ = false;
  bool sniffedAsText_ = false;
  bool wordWrap_ = true;
  bool editing_ = false;
  QPointer<QPlainTextEdit> editBuffer_;
  bool saving_ = false;
  std::optional<QString> saveError_;
  bool initialScrollScheduled_ = false;
  int initialScrollTries_ = 0;
  // The file as it was loaded, to notice changes on the machine before a save.
  std::optional<qint64> loadedSize_;
  std::optional<qint64> loadedModifiedMs_;

  QByteArray imageBytes_;
  std::optional<QString> imageError_;
  double imageProgress_ = 0;

  std::unique_ptr<MediaPlayer> videoPlayer_;
  QString videoTemp_;
  std::optional<QString> videoError_;
  double videoProgress_ = 0;

  std::unique_ptr<MediaPlayer> audioPlayer_;
  QString audioTemp_;
  std::optional<QString> audioError_;
  double audioProgress_ = 0;
  bool playing_ = false;
  qint64 durationMs_ = 0;
  qint64 positionMs_ = 0;
  bool audioDisposed_ = false;

  QString pdfTemp_;
  QString pdfFile_;
  std::optional<QString> pdfError_;
  double pdfProgress_ = 0;
  bool pdfCancelled_ = false;
  std::optional<QString> pdfViewError_;
  bool pdfViewReady_ = false;

  // widgets
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* modeToggle_ = nullptr;
  QToolButton* reviewButton_ = nullptr;
  QToolButton* sourceButton_ = nullptr;
  QToolButton* wrapButton_ = nullptr;
  QToolButton* editButton_ = nullptr;
  QVBoxLayout* bodyHolder_ = nullptr;
  QWidget* body_ = nullptr;
  QString bodyKey_;
  QWidget* footer_ = nullptr;
  QHBoxLayout* footerRow_ = nullptr;
  bool footerDirty_ = false;
  bool footerSaving_ = false;
  bool footerBuilt_ = false;
  QPointer<PreviewLoadingView> loadingView_;
  QPointer<QWidget> lineList_;
  QPointer<QWidget> audioBox_;
  QPointer<QWidget> opener_;
  AliveFlag alive_;
};

// Opens the sheet as a modal bottom sheet over the window of `context`.
void showFilePreviewSheet(QWidget* context, ProviderContainer& container, FilePreviewParams params);

// The read-only view of a text preview: `text` highlighted as `language` (plain
// without one), wrapped to the width or not.
QPlainTextEdit* makePreviewTextView(const QString& text, const std::optional<QString>& language, bool wrap,
                                    QWidget* parent = nullptr);

}  // namespace wendrake
