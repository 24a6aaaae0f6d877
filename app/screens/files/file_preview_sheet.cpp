/*
 * Shows one remote file in a sheet with a header, a replaceable body and a footer. The constructor
 * builds the frame, renders it and spawns _init, which asks for the file's size and kind of entry
 * and then awaits the fetch that suits the type. Fetches and user actions change member state and
 * call render, which derives a key from that state and replaces the body only when the key
 * differs. Progress takes a shorter way through updateProgressViews. Code that resumes after a
 * wait tests the alive token first, and the destructor removes the temporary copies.
 */
#include "app/screens/files/file_preview_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/glyph.h"
#include "app/components/layout_emptying.h"
#include "app/components/media_player.h"
#include "app/components/themed.h"
#include "app/providers/theme_provider.h"
#include "app/screens/files/files_screen.h"
#include "app/services/files/daemon_file_service.h"
#include "app/providers/l10n_source.h"
#include "app/theme/design_colors.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

// A centred ring in the accent colour (determinate with a progress, else turning)
// over a muted label.
class PreviewLoadingView final : public QWidget {
 public:
  PreviewLoadingView(QString label, std::optional<double> progress, QWidget* parent)
      : QWidget(parent), label_(std::move(label)), progress_(progress) {
    setObjectName(QStringLiteral("preview-loading"));
    // Each step turns the ring by 30 degrees, so twelve steps of 60 ms make a turn in 720 ms. With
    // a known progress the timer has nothing to repaint.
    spin_.startPeriodic(Millis(60), [this] {
      if (!progress_) {
        angle_ = (angle_ + 30) % 360;
        update();
      }
    });
  }
  void set(const QString& label, std::optional<double> progress) {
    label_ = label;
    progress_ = progress;
    update();
  }
  // The percentage is cut, not rounded: 0.426 shows as 42%. A progress of 0 shows the label alone,
  // matching the turning ring in paintEvent.
  QString shownText() const {
    if (progress_ && *progress_ > 0) return label_ + u' ' + QString::number(static_cast<int>(*progress_ * 100)) + u'%';
    return label_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(width() / 2.0 - 16, height() / 2.0 - 34, 32, 32);
    p.setPen(QPen(QColor(255, 255, 255, 30), 3.5));
    p.drawEllipse(ring);
    p.setPen(QPen(DesignColors::primary(), 3.5, Qt::SolidLine, Qt::RoundCap));
    if (progress_ && *progress_ > 0) {
      // Angles are in sixteenths of a degree, starting at the top; the negative span runs
      // clockwise, so 0.25 gives a quarter of the ring.
      p.drawArc(ring, 90 * 16, static_cast<int>(-360 * 16 * std::clamp(*progress_, 0.0, 1.0)));
    } else {
      // A quarter arc whose start moves clockwise as angle_ grows.
      p.drawArc(ring, (90 - angle_) * 16, -90 * 16);
    }
    p.setPen(QColor(0x9A, 0xA4, 0xAE));
    p.drawText(QRectF(0, ring.bottom() + 12, width(), 24), Qt::AlignHCenter | Qt::AlignTop, shownText());
  }

 private:
  QString label_;
  std::optional<double> progress_;
  int angle_ = 0;
  Timer spin_;
};

namespace {

constexpr int kPreviewIconButton = 32;

QToolButton* previewIconButton(QWidget* parent, const QString& name, const QString& tip, Glyph glyph, const QColor& color) {
  QToolButton* b = glyphToolButton(parent, name, tip, glyph, color);
  b->setFixedSize(kPreviewIconButton, kPreviewIconButton);
  return b;
}

// Turns 0 into "not known", so the ring keeps turning until the first bytes have arrived.
std::optional<double> shownProgress(double p) { return p > 0 ? std::optional<double>(p) : std::nullopt; }

}  // namespace

// The type and the first mode come from the name alone, and the size from the caller, until _init
// has asked the daemon. The widgets are built and rendered first because _init can call render
// without any wait when there is no file service.
FilePreviewSheet::FilePreviewSheet(ProviderContainer& container, FilePreviewParams params, QWidget* parent)
    : QWidget(parent), container_(container), params_(std::move(params)) {
  setObjectName(QStringLiteral("file-preview-sheet"));
  setAttribute(Qt::WA_StyledBackground, true);
  kind_ = fileKindOf(params_.name);
  effectiveSize_ = params_.size;
  mode_ = initialPreviewMode(params_.name, params_.initialLine);
  build();
  render();
  spawn(_init(), "preview.init");
}

FilePreviewSheet::~FilePreviewSheet() {
  // In this order: the editor, the video and its copy, the audio and its copy, then
  // the PDF copy (its fetch stops before its next read).
  if (editBuffer_) delete editBuffer_.data();
  // The player is let go before its copy is deleted, since some platforms refuse to remove a file
  // that is still open.
  videoPlayer_.reset();
  if (!videoTemp_.isEmpty()) QFile::remove(videoTemp_);
  // Must be set before the player is destroyed, as the slots connected in _fetchAudio test it
  // before they touch the controls.
  audioDisposed_ = true;
  audioPlayer_.reset();
  if (!audioTemp_.isEmpty()) QFile::remove(audioTemp_);
  pdfCancelled_ = true;
  if (!pdfTemp_.isEmpty()) QFile::remove(pdfTemp_);
}

bool FilePreviewSheet::isMarkdown() const { return isMarkdownExtension(previewExtension(params_.name)); }

QString FilePreviewSheet::text(const char* key, const char* english) const {
  return dlString(container_, QString::fromLatin1(key), QString::fromUtf8(english));
}

double FilePreviewSheet::mediaProgress() const {
  switch (kind_) {
    case FileKind::image: return imageProgress_;
    case FileKind::pdf: return pdfProgress_;
    case FileKind::audio: return audioProgress_;
    case FileKind::video: return videoProgress_;
    default: return 0;
  }
}

// Without an overlay host around the sheet there is nowhere to show the message, and it is
// dropped.
void FilePreviewSheet::showSnack(const QString& message, int ms, bool error) {
  if (OverlayHost* host = OverlayHost::of(this)) {
    SnackBar bar;
    bar.text = message;
    bar.duration = Millis(ms);
    bar.isError = error;
    (void)host->snackBars().show(std::move(bar));
  }
}

// Closes through the overlay host, or deletes itself later if no host shows it. Callers copy
// whatever they still need beforehand, because the sheet may not outlast this call.
void FilePreviewSheet::closeSheet() {
  if (!OverlayHost::close(this)) deleteLater();
}

// ---- loading ----

QCoro::Task<void> FilePreviewSheet::_init() {
  // The stat comes first because its answer decides the rest: an error or a directory ends here,
  // and the size decides whether text is fetched at all.
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  if (!files) {
    loadError_ = QStringLiteral("Bad state: no file channel");
    render();
    co_return;
  }
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  auto statting = files->stat(params_.path, gone);
  const DaemonResult<DaemonFileStatResult> st = co_await std::move(statting);
  if (!alive) co_return;
  if (!st.ok()) {
    loadError_ = st.error().message;
    render();
    co_return;
  }
  isDirectory_ = st.value().isDir;
  // A reported size of 0 or less falls back to the caller's size for display and limits, while
  // loadedSize_ keeps the daemon's answer unchanged.
  effectiveSize_ = st.value().size >= 1 ? st.value().size : params_.size;
  loadedSize_ = st.value().size;
  loadedModifiedMs_ = st.value().modifiedAtMs;
  // Tested before the type, since a folder called notes.txt would otherwise be fetched as text.
  if (isDirectory_) {
    render();
    co_return;
  }
  switch (kind_) {
    case FileKind::text:
      // Text of exactly the limit is still fetched. Above it only tooLarge_ is set, which selects
      // the "large" body.
      if (effectiveSize_ <= kPreviewTextLimit) {
        co_await _fetchText();
      } else {
        tooLarge_ = true;
        render();
      }
      co_return;
    // Nothing follows the awaited fetch but the return, so the token needs no further test even if
    // the sheet closed meanwhile.
    case FileKind::image: co_await _fetchImage(); co_return;
    case FileKind::video: co_await _fetchVideo(); co_return;
    case FileKind::audio: co_await _fetchAudio(); co_return;
    case FileKind::pdf: co_await _fetchPdf(); co_return;
    case FileKind::other:
      // An unknown type is worth a look only if it has content and would fit the text limit;
      // otherwise the generic body is shown.
      if (effectiveSize_ > 0 && effectiveSize_ <= kPreviewTextLimit) {
        co_await _sniffText();
      } else {
        render();
      }
      co_return;
  }
}

QCoro::Task<void> FilePreviewSheet::_sniffText() {
  // Reads just the first bytes of an unknown file and loads it as text if they look like text. A
  // failed read is not shown as an error: the file simply gets the generic body.
  AliveToken alive = alive_.token();
  sniffing_ = true;
  render();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  auto reading = files->readRange(params_.path, 0, kPreviewSniffBytes, gone);
  const DaemonResult<DaemonFileReadResult> r = co_await std::move(reading);
  if (!alive) co_return;
  if (r.ok() && looksLikeText(r.value().bytes)) {
    // Set before _fetchText, so the file already counts as sniffed text while its content is
    // loading.
    sniffedAsText_ = true;
    co_await _fetchText();
    if (!alive) co_return;
  }
  // computeBodyKey tests this flag before the text states, so the "Inspecting file…" body stays up
  // through the whole text fetch and gives way to the result in one step.
  sniffing_ = false;
  render();
}

// Reserves a name by creating the file empty and returns its path; the callers open it again to
// fill it. An empty result means failure, with the reason in error.
QString FilePreviewSheet::_claimTempFile(const QString& prefix, QString* error) {
  const QString folder = AppFolders::temporary();
  qint64 ms = Clock::current().wallMillis();
  // The name contains the time in milliseconds, and each retry moves it on by one: if the name for
  // 5000 is taken, 5001 is next, up to 64 tries.
  for (int attempt = 0; attempt < 64; ++attempt, ++ms) {
    const QString path = previewTempPath(folder, prefix, ms, params_.name);
    QFile file(path);
    // NewOnly fails on any existing name, a link included, so nothing is followed.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      file.close();
      return path;
    }
    // Only a taken name is worth another try; a missing or read-only folder would fail in the same
    // way each time. The link test is needed because exists follows a link and answers false when
    // its target is missing.
    if (QFile::exists(path) || QFileInfo(path).isSymLink()) continue;
    *error = QStringLiteral("cannot create ") + path + QStringLiteral(": ") + file.errorString();
    return {};
  }
  *error = QStringLiteral("cannot create a temporary file in ") + folder;
  return {};
}

// ---- layout ----

void FilePreviewSheet::build() {
  // Runs once, from the constructor, and makes the parts that stay for the life of the sheet. What
  // depends on state is left to render: visibility, icons, tooltips, the body and the footer's
  // buttons.
  const ThemeData& theme = container_.read(appThemeProvider);
  const QColor fg = theme.colors.onSurface;
  const QColor muted = roleColor(theme, ColorRole::muted);
  setStyleSheet(QStringLiteral("#file-preview-sheet { background: %1; border-top-left-radius: 16px; "
                               "border-top-right-radius: 16px; } QLabel { color: %2; }")
                    .arg(theme.colors.surface.name(), fg.name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("preview-header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 4, 8, 8);
  row->setSpacing(4);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  // The label is a member, but its text is set once at the end of build, since the name does not
  // change.
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("preview-title"));
  QFont mono = Fonts::terminal(10);
  mono.setPixelSize(14);
  mono.setWeight(QFont::DemiBold);
  title_->setFont(mono);
  subtitle_ = new QLabel(header);
  subtitle_->setObjectName(QStringLiteral("preview-subtitle"));
  QFont small = Fonts::terminal(8);
  small.setPixelSize(11);
  subtitle_->setFont(small);
  subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  row->addLayout(titles, 1);

  modeToggle_ = new QWidget(header);
  modeToggle_->setObjectName(QStringLiteral("preview-mode-toggle"));
  auto* modes = edgeRow(modeToggle_, 0);
  reviewButton_ = previewIconButton(modeToggle_, QStringLiteral("preview-mode-review"),
                                    text("filePreviewReview", "Review"), Glyph::visibility, fg);
  sourceButton_ = previewIconButton(modeToggle_, QStringLiteral("preview-mode-source"),
                                    text("filePreviewSource", "Source"), Glyph::code, fg);
  connect(reviewButton_, &QToolButton::clicked, this, [this] { setMode(PreviewMode::review); });
  connect(sourceButton_, &QToolButton::clicked, this, [this] { setMode(PreviewMode::source); });
  modes->addWidget(reviewButton_);
  modes->addWidget(sourceButton_);
  row->addWidget(modeToggle_);

  // Made without a tooltip because renderHeader sets one that names what the next click does. The
  // edit button below is handled alike.
  wrapButton_ = previewIconButton(header, QStringLiteral("preview-wrap"), QString(), Glyph::textFields, fg);
  connect(wrapButton_, &QToolButton::clicked, this, [this] { toggleWordWrap(); });
  row->addWidget(wrapButton_);
  editButton_ = previewIconButton(header, QStringLiteral("preview-edit"), QString(), Glyph::edit, fg);
  connect(editButton_, &QToolButton::clicked, this, [this] {
    // One button both starts and ends editing, so the flag is read at the time of the click.
    if (editing_) {
      _exitEditMode();
    } else {
      _enterEditMode();
    }
  });
  row->addWidget(editButton_);
  auto* close = previewIconButton(header, QStringLiteral("preview-close"), QStringLiteral("Close"), Glyph::close, fg);
  connect(close, &QToolButton::clicked, this, [this] { closeSheet(); });
  row->addWidget(close);
  column->addWidget(header);

  // Adds its line at the current end of the column, so the place of each call decides where the
  // line appears.
  const auto divider = [&] {
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(theme.divider.color.name()));
    column->addWidget(line);
  };
  divider();
  // The body layout has a stretch of 1 and so takes the height that header and footer leave. It
  // stays empty until the first render.
  bodyHolder_ = edgeColumn();
  column->addLayout(bodyHolder_, 1);
  divider();
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("preview-footer"));
  footerRow_ = new QHBoxLayout(footer_);
  footerRow_->setContentsMargins(16, 8, 8, 0);
  column->addWidget(footer_);
  title_->setText(params_.name);
}

QString FilePreviewSheet::headerSubtitle() const {
  return _fmtSize(effectiveSize_) + QStringLiteral(" · ") + params_.path;
}

// A toggle makes sense only if the file name allows more than one mode and one of them is active.
bool FilePreviewSheet::modeToggleShown() const { return supportedModes(params_.name).size() > 1 && mode_.has_value(); }

// Hidden while editing and for rendered markdown, whose body key has no wrap part; the source view
// of the same file does offer it.
bool FilePreviewSheet::wrapToggleShown() const {
  return isText() && !editing_ && !(isMarkdown() && mode_ == PreviewMode::review);
}

// Oversized text is not loaded whole, so it cannot be edited here.
bool FilePreviewSheet::editButtonShown() const { return isText() && !tooLarge_ && !isDirectory_; }

// Brings the sheet in line with its state and may be called as often as needed. The body is kept
// while its key is unchanged, so its scroll position and zoom survive. The other side of this is
// that a state which should change the body has to change the key: switching wrap turns
// "plain:nowrap" into "plain:wrap" and so builds a new one.
void FilePreviewSheet::render() {
  renderHeader();
  renderFooter();
  const QString key = computeBodyKey();
  if (key != bodyKey_ || !body_) {
    if (body_) {
      // The edit buffer outlives the editor's body while editing goes on.
      if (editBuffer_ && body_->isAncestorOf(editBuffer_)) {
        // As a child of the old body the editor would be deleted with it, and the unsaved text
        // with the editor. It is hidden and handed to the sheet until a new body takes it.
        editBuffer_->hide();
        editBuffer_->setParent(this);
      }
      bodyHolder_->removeWidget(body_);
      body_->hide();
      // Deleted from the event loop and not at once, so a widget in the old body whose handler led
      // here is not destroyed while it is still running.
      body_->deleteLater();
    }
    // Forgets the outgoing ring before the new body is made; if that is a loading view too,
    // _centerLoading sets the pointer again.
    loadingView_.clear();
    bodyKey_ = key;
    body_ = makeBody(key);
    bodyHolder_->addWidget(body_, 1);
    body_->show();
  }
  // New loading views start without a progress, and this gives them the current one at once.
  updateProgressViews();
  emit stateChanged();
}

void FilePreviewSheet::renderHeader() {
  const ThemeData& theme = container_.read(appThemeProvider);
  const QColor fg = theme.colors.onSurface;
  const QColor accent = DesignColors::primary();
  subtitle_->setText(headerSubtitle());
  modeToggle_->setVisible(modeToggleShown());
  // Without a mode this is false and the source button would be tinted, but the toggle is then
  // hidden by modeToggleShown.
  const bool review = mode_ == PreviewMode::review;
  const QString tinted = QStringLiteral("QToolButton { background: rgba(%1,%2,%3,46); border-radius: 6px; }")
                             .arg(accent.red())
                             .arg(accent.green())
                             .arg(accent.blue());
  reviewButton_->setStyleSheet(review ? tinted : QString());
  sourceButton_->setStyleSheet(!review ? tinted : QString());
  reviewButton_->setIcon(QIcon(glyphPixmap(Glyph::visibility, review ? accent : fg, 18, devicePixelRatioF())));
  sourceButton_->setIcon(QIcon(glyphPixmap(Glyph::code, !review ? accent : fg, 18, devicePixelRatioF())));
  wrapButton_->setVisible(wrapToggleShown());
  wrapButton_->setToolTip(wordWrap_ ? QStringLiteral("Disable word wrap") : QStringLiteral("Enable word wrap"));
  // The wrap button has a faint background even when off, unlike the mode buttons, which have none
  // unless selected.
  wrapButton_->setStyleSheet(
      wordWrap_ ? QStringLiteral("QToolButton { background: rgba(%1,%2,%3,60); border-radius: 6px; }")
                      .arg(accent.red())
                      .arg(accent.green())
                      .arg(accent.blue())
                : QStringLiteral("QToolButton { background: rgba(255,255,255,14); border-radius: 6px; }"));
  editButton_->setVisible(editButtonShown());
  editButton_->setToolTip(editing_ ? QStringLiteral("Done editing") : QStringLiteral("Edit file"));
  editButton_->setIcon(QIcon(glyphPixmap(editing_ ? Glyph::check : Glyph::edit, fg, 18, devicePixelRatioF())));
}

void FilePreviewSheet::renderFooter() {
  const bool dirty = isDirty();
  // render runs often, for instance on each change of state during loading. The buttons are
  // replaced only when the dirty or saving state has changed, so they are not swapped under the
  // pointer; footerBuilt_ lets the first call through.
  if (footerBuilt_ && dirty == footerDirty_ && saving_ == footerSaving_) return;
  footerBuilt_ = true;
  footerDirty_ = dirty;
  footerSaving_ = saving_;
  emptyLayout(footerRow_, LeavingWidgets::deletedLater);
  const ThemeData& theme = container_.read(appThemeProvider);
  const QColor accent = DesignColors::primary();
  // Unsaved changes swap the reveal, download and copy buttons for Save and Revert, so the actions
  // that close the sheet from the footer are not offered meanwhile.
  if (dirty) {
    auto* save = new QPushButton(saving_ ? QStringLiteral("Saving…") : text("commonSave", "Save"), footer_);
    save->setObjectName(QStringLiteral("preview-save"));
    save->setIcon(QIcon(glyphPixmap(saving_ ? Glyph::hourglass : Glyph::check, theme.colors.onPrimary, 16, devicePixelRatioF())));
    // Save and Revert are both off while a save runs, so neither a second save nor a revert can
    // start in the middle of it.
    save->setEnabled(!saving_);
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 8px 14px; }")
                            .arg(accent.name(), theme.colors.onPrimary.name()));
    connect(save, &QPushButton::clicked, this, [this] { spawn(_save(), "preview.save"); });
    auto* revert = new QPushButton(text("filePreviewRevert", "Revert"), footer_);
    revert->setObjectName(QStringLiteral("preview-revert"));
    revert->setIcon(QIcon(glyphPixmap(Glyph::undo, QColor(0xEF, 0x44, 0x44), 16, devicePixelRatioF())));
    revert->setEnabled(!saving_);
    revert->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; border: 1px solid #EF4444; border-radius: 8px; "
                                         "padding: 8px 14px; }"));
    connect(revert, &QPushButton::clicked, this, [this] { _revert(); });
    footerRow_->addWidget(save, 1);
    footerRow_->addWidget(revert, 1);
    return;
  }
  auto* reveal = new QPushButton(text("filePreviewRevealInRemoteFiles", "Reveal in Remote Files"), footer_);
  reveal->setObjectName(QStringLiteral("preview-reveal"));
  reveal->setIcon(QIcon(glyphPixmap(Glyph::folder, accent, 16, devicePixelRatioF())));
  reveal->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 8px; padding: 8px 14px; }")
                            .arg(accent.name(), theme.colors.outline.name()));
  connect(reveal, &QPushButton::clicked, this, [this] { _reviewInBrowser(); });
  footerRow_->addWidget(reveal, 1);
  auto* download = previewIconButton(footer_, QStringLiteral("preview-download"),
                                     text("filePreviewDownloadToPhone", "Download to this phone"), Glyph::doubleArrowDown,
                                     theme.colors.onSurface);
  connect(download, &QToolButton::clicked, this, [this] { _enqueueDownload(); });
  footerRow_->addWidget(download);
  auto* copy = previewIconButton(footer_, QStringLiteral("preview-copy-path"), text("filePreviewCopyPath", "Copy path"),
                                 Glyph::paste, theme.colors.onSurface);
  connect(copy, &QToolButton::clicked, this, [this] { _copyPath(); });
  footerRow_->addWidget(copy);
}

// The order of the tests is the order of precedence: a load error hides everything else, then a
// directory, then sniffing. makeBody and updateProgressViews compare against these strings, so a
// changed key has to be changed there as well.
QString FilePreviewSheet::computeBodyKey() const {
  if (loadError_) return QStringLiteral("error");
  if (isDirectory_) return QStringLiteral("directory");
  if (sniffing_) return QStringLiteral("sniffing");
  // The wrap state is part of the key for the views that depend on it, which makes a switch
  // rebuild them.
  const QString wrap = wordWrap_ ? QStringLiteral(":wrap") : QStringLiteral(":nowrap");
  if (isText()) {
    // Markdown above the text limit is not rendered; it falls through to "large", whatever the
    // mode.
    if (isMarkdown() && !tooLarge_ && mode_ == PreviewMode::review) {
      // Neither text nor an error means that the fetch has not begun or not finished, so this
      // counts as loading. The plain text branch does the same below.
      if (textLoading_ || (!text_ && !textError_)) return QStringLiteral("markdown-loading");
      if (textError_) return QStringLiteral("text-error");
      return QStringLiteral("markdown");
    }
    if (tooLarge_) return QStringLiteral("large") + wrap;
    if (textLoading_) return QStringLiteral("text-loading");
    if (textError_) return QStringLiteral("text-error");
    if (!text_) return QStringLiteral("text-loading");
    // Comes before the views that show text, so neither a start line nor highlighting takes the
    // place of the editor.
    if (editing_) return QStringLiteral("editor");
    // A requested line wins over highlighting: a source file opened at a line uses the "lines"
    // view.
    if (params_.initialLine) return QStringLiteral("lines") + wrap;
    if (highlightLanguage(previewExtension(params_.name))) return QStringLiteral("highlight") + wrap;
    return QStringLiteral("plain") + wrap;
  }
  switch (kind_) {
    case FileKind::image:
      // For each media type the error comes first, so a player or viewer that fails later is
      // replaced by its message.
      if (imageError_) return QStringLiteral("image-error");
      return imageBytes_.isEmpty() ? QStringLiteral("image-loading") : QStringLiteral("image");
    case FileKind::video:
      if (videoError_) return QStringLiteral("video-error");
      return videoPlayer_ ? QStringLiteral("video") : QStringLiteral("video-loading");
    case FileKind::audio:
      if (audioError_) return QStringLiteral("audio-error");
      return audioPlayer_ ? QStringLiteral("audio") : QStringLiteral("audio-loading");
    case FileKind::pdf:
      if (pdfError_) return QStringLiteral("pdf-error");
      if (pdfViewError_) return QStringLiteral("pdf-view-error");
      return pdfFile_.isEmpty() ? QStringLiteral("pdf-loading") : QStringLiteral("pdf");
    default: break;
  }
  return QStringLiteral("generic");
}

// Maps a key from computeBodyKey to a new widget without a parent, which render then places in the
// layout. The special keys come first; the remaining text keys go to one builder, which gets the
// key to choose its view.
QWidget* FilePreviewSheet::makeBody(const QString& key) {
  if (key == QLatin1String("error")) return _centerMessage(*loadError_);
  if (key == QLatin1String("directory")) return _centerMessage(QStringLiteral("This is a directory."), true);
  if (key == QLatin1String("sniffing")) return _centerLoading(QStringLiteral("Inspecting file…"), std::nullopt);
  if (key == QLatin1String("markdown-loading")) return _centerLoading(QStringLiteral("Loading markdown…"), std::nullopt);
  if (key == QLatin1String("markdown")) return _buildMarkdownPreview();
  if (isText()) return _buildTextPreview(key);
  // The prefix covers "image", "image-loading" and "image-error" together; the builder looks at
  // the state again to tell them apart. The other media types work the same way.
  if (key.startsWith(QLatin1String("image"))) return _buildImagePreview();
  if (key.startsWith(QLatin1String("video"))) return _buildVideoPreview();
  if (key.startsWith(QLatin1String("audio"))) return _buildAudioPreview();
  if (key.startsWith(QLatin1String("pdf"))) return _buildPdfPreview();
  return _buildGenericPreview();
}

QWidget* FilePreviewSheet::_centerMessage(const QString& message, bool folderIcon) {
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("preview-message"));
  auto* column = new QVBoxLayout(box);
  column->addStretch(1);
  if (folderIcon) {
    auto* icon = new QLabel(box);
    icon->setPixmap(glyphPixmap(Glyph::folder, QColor(0x9A, 0xA4, 0xAE), 40, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
  }
  auto* label = new QLabel(message, box);
  label->setObjectName(QStringLiteral("preview-message-text"));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  // Lets the user select the message and copy an error text.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QStringLiteral("color: #EF4444; padding: 16px;"));
  column->addWidget(label);
  column->addStretch(1);
  return box;
}

QWidget* FilePreviewSheet::_centerLoading(const QString& label, std::optional<double> progress) {
  auto* view = new PreviewLoadingView(label, progress, nullptr);
  // Remembered so that later progress can be written into this view without rendering the sheet
  // again.
  loadingView_ = view;
  return view;
}

// Called for each report of progress, so it changes the ring and label in place and leaves header,
// footer and key alone. The labels repeat those of the builders because set replaces both parts.
// Under keys not listed here, such as "sniffing", the ring keeps turning without a number.
void FilePreviewSheet::updateProgressViews() {
  if (!loadingView_) return;
  if (bodyKey_ == QLatin1String("image-loading")) {
    loadingView_->set(QStringLiteral("Loading image…"), shownProgress(imageProgress_));
  } else if (bodyKey_ == QLatin1String("pdf-loading")) {
    loadingView_->set(QStringLiteral("Fetching PDF…"), shownProgress(pdfProgress_));
  } else if (bodyKey_ == QLatin1String("audio-loading")) {
    loadingView_->set(QStringLiteral("Fetching audio…"), shownProgress(audioProgress_));
  } else if (bodyKey_ == QLatin1String("video-loading")) {
    loadingView_->set(QStringLiteral("Fetching video…"), shownProgress(videoProgress_));
  }
}

QWidget* FilePreviewSheet::_buildGenericPreview() {
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("preview-generic"));
  auto* column = new QVBoxLayout(box);
  column->addStretch(1);
  auto* icon = new QLabel(box);
  icon->setPixmap(glyphPixmap(Glyph::file, QColor(0x9A, 0xA4, 0xAE), 48, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* label = new QLabel(text("filePreviewNoPreviewAvailableFor", "No preview available for this file type."), box);
  label->setObjectName(QStringLiteral("preview-generic-text"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  column->addWidget(label);
  auto* size = new QLabel(_fmtSize(effectiveSize_), box);
  size->setObjectName(QStringLiteral("preview-generic-size"));
  QFont mono = Fonts::terminal(9);
  mono.setPixelSize(12);
  size->setFont(mono);
  size->setAlignment(Qt::AlignCenter);
  size->setStyleSheet(QStringLiteral("color: #9AA4AE;"));
  column->addWidget(size);
  column->addStretch(1);
  return box;
}

// ---- header and footer actions ----

void FilePreviewSheet::setMode(PreviewMode mode) {
  mode_ = mode;
  render();
}

void FilePreviewSheet::toggleWordWrap() {
  wordWrap_ = !wordWrap_;
  render();
}

// Everything the files screen needs is copied into p before the sheet closes, since params_ goes
// away with the sheet.
void FilePreviewSheet::_reviewInBrowser() {
  QWidget* context = opener_.data();
  FilesScreenParams p;
  p.fileService = params_.fileService;
  p.paneId = params_.paneId;
  p.connectionId = params_.connectionId;
  p.scopeKey = params_.scopeKey;
  p.onMessage = params_.onMessage;
  // The screen opens at the folder that holds the file and gets the bare name as the entry to
  // reveal in it.
  p.initialPath = revealFolderOf(params_.path);
  p.revealPath = params_.name;
  p.initialTab = FilesTab::server;
  // Taken as a local reference so that nothing after closeSheet has to read a member.
  ProviderContainer& container = container_;
  // Becomes null if the opener is destroyed while the sheet closes; in that case, or without an
  // opener, the sheet just closes.
  QPointer<QWidget> anchor = context;
  closeSheet();
  if (anchor) pushFilesScreen(anchor, container, std::move(p));
}

void FilePreviewSheet::_enqueueDownload() {
  // Copied out first, because the callback runs after closeSheet and params_ may be gone by then.
  // Without a callback the button only closes the sheet.
  std::function<void()> download = params_.onDownload;
  closeSheet();
  if (download) download();
}

void FilePreviewSheet::_copyPath() {
  QApplication::clipboard()->setText(params_.path);
  showSnack(text("filePreviewPathCopied", "Path copied"), 1000);
}

// Does nothing when context lies in no overlay host. The first and the greatest height are equal,
// so the sheet opens at full height. It asks for no background because it paints its own, with
// rounded upper corners, through the style set in build.
void showFilePreviewSheet(QWidget* context, ProviderContainer& container, FilePreviewParams params) {
  OverlayHost* host = OverlayHost::of(context);
  if (!host) return;
  SheetOptions options;
  options.maxHeight = kPreviewSheetMaxHeight;
  options.initialHeight = kPreviewSheetMaxHeight;
  options.noBackground = true;
  auto* sheet = new FilePreviewSheet(container, std::move(params));
  // Set before the sheet is shown, so that _reviewInBrowser has a widget to open the files screen
  // from.
  sheet->setOpener(context);
  (void)host->showModalBottomSheet(sheet, options);
}

}  // namespace wendrake
