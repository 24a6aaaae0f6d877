/*
 * Turns pending user operations into a scrolling list of rows and reports what the user picks on
 * them. Free functions work out a row's label, glyph, preview, colour and buttons from the
 * operation's kind, status and JSON payload, and hold no state. The sheet keeps a copy of the
 * list, and a changed list or a new style throws all rows away and builds them again from that
 * copy. Clicks and long presses only run the callbacks in inputs_; the list itself changes when
 * the owner hands over a new one. The upload card text and the two upload file lists read the same
 * payloads, but the sheet does not use them.
 */
#include "app/screens/terminal/operation_queue_sheet.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/layout_emptying.h"
#include "app/services/uploads/upload_run.h"
#include "app/services/uploads/upload_sheet.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace operation_queue_sheet_detail {

constexpr int kRowRadius = 8;
constexpr int kKindGlyphSize = 16;
constexpr int kButtonGlyphSize = 14;
constexpr int kPreviewLines = 3;
constexpr int kDetailLines = 2;
constexpr Millis kLongPress{500};

// One row per kind: its label and its icon; every kind not listed reads as text.
struct KindRow {
  UserOperationKind kind;
  const char* label;
  Glyph glyph;
};
// Searched from the top by kindRow, which stops at the first match, so a kind belongs here once.
// The order has no other effect.
constexpr KindRow kKindRows[] = {
    {UserOperationKind::terminalSubmit, "Terminal submit", Glyph::notes},
    {UserOperationKind::terminalSpecialKey, "Special key", Glyph::commandKey},
    {UserOperationKind::voiceCapture, "Voice capture", Glyph::microphone},
    {UserOperationKind::voiceTranscript, "Voice transcript", Glyph::microphone},
    {UserOperationKind::fileSelection, "File selection", Glyph::uploadFile},
    {UserOperationKind::fileUpload, "File upload", Glyph::uploadFile},
    {UserOperationKind::fileDrop, "File drop", Glyph::uploadFile},
    {UserOperationKind::pastePath, "Path paste", Glyph::paste},
    {UserOperationKind::composite, "Composite operation", Glyph::notes},
};
// Returned for any kind missing from the table, so its own kind field may differ from the kind
// that was asked for.
constexpr KindRow kOtherKind{UserOperationKind::terminalText, "Terminal text", Glyph::notes};

// The reference points into tables at namespace level, so callers may hold it without thinking
// about lifetime.
const KindRow& kindRow(UserOperationKind kind) {
  for (const KindRow& row : kKindRows)
    if (row.kind == kind) return row;
  return kOtherKind;
}

// These are words for the user, not the status names: sentUnconfirmed reads "pending". A status
// left out here gets userOperationStatusName in operationQueueStatusLabel.
constexpr std::pair<UserOperationStatus, const char*> kStatusLabels[] = {
    {UserOperationStatus::accepted, "accepted"},   {UserOperationStatus::queued, "queued"},
    {UserOperationStatus::sending, "sending"},     {UserOperationStatus::sentUnconfirmed, "pending"},
    {UserOperationStatus::uncertain, "uncertain"}, {UserOperationStatus::blocked, "blocked"},
    {UserOperationStatus::failed, "failed"},
};

// A value that cannot be read becomes an empty string, so callers cannot tell an absent key from
// an empty one. The fallback chains below rely on that and test only isEmpty.
QString payloadText(const UserOperation& op, const char* key) {
  return json::readQString(op.payload, key).value_or(QString());
}

// Tries an integer first, then a double cut toward zero, so a stored 1500.7 that reads only as a
// double counts as 1500. A key that reads as neither counts as 0.
qint64 payloadCount(const UserOperation& op, const char* key) {
  if (const std::optional<std::int64_t> n = json::readInt(op.payload, key)) return *n;
  if (const std::optional<double> d = json::readDouble(op.payload, key)) return static_cast<qint64>(*d);
  return 0;
}

// Maps the payload's phase to a shorter word, such as "capturingLocal" to "recording". An unknown
// or empty phase gives an empty string, which tells operationQueueStatusLabel to go by the status
// instead.
QString voicePhaseLabel(const QString& phase) {
  static const std::pair<const char*, const char*> kPhases[] = {
      {"capturing", "capturing"},         {"capturingLocal", "recording"},     {"streamingToAsr", "streaming"},
      {"recognizing", "recognizing"},     {"recognized", "recognized"},        {"transcribingSavedAudio", "transcribing"},
      {"queuedForAsr", "queued"},         {"sendingTranscript", "sending"},
  };
  for (const auto& [name, label] : kPhases)
    if (phase == QLatin1String(name)) return QString::fromLatin1(label);
  return {};
}

// Text cut to a number of lines, the last one ending in an ellipsis when more follows.
class QueueClampedText final : public QWidget {
 public:
  // maxLines must be at least 1. The cut in layoutLines compares the line count with maxLines_ -
  // 1, and with 0 that test would not match, leaving the text without a limit.
  QueueClampedText(QString text, int maxLines, QColor color, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), maxLines_(maxLines), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  const QString& text() const { return text_; }
  // May stay empty. Presses then go to QWidget's default handling, which passes them on to the
  // parent.
  std::function<void()> onLongPress;

  bool hasHeightForWidth() const override { return true; }
  // Counts lines with the same layoutLines that paintEvent draws from, so the reserved height fits
  // the painted text. Empty text still takes one line: with a line spacing of 18, no lines give 18
  // and two lines give 36.
  int heightForWidth(int width) const override { return std::max(1, lineCount(width)) * fontMetrics().lineSpacing(); }
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }
  // One line at 40 pixels lets a narrow sheet squeeze the text below its hint; heightForWidth then
  // asks for the extra lines.
  QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing()}; }

 protected:
  // The right button acts at once, while the left button only starts the hold timer. Accepting the
  // press keeps it from the parent row.
  void mousePressEvent(QMouseEvent* event) override {
    // A press held for half a second, or the desktop's secondary button.
    if (event->button() == Qt::RightButton && onLongPress) {
      onLongPress();
      event->accept();
      return;
    }
    if (event->button() == Qt::LeftButton && onLongPress) {
      // The handler is checked again when the timer fires, because it is a public field that may
      // have been cleared during the wait.
      hold_.start(kLongPress, [this] {
        if (onLongPress) onLongPress();
      });
      event->accept();
      return;
    }
    QWidget::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Letting go before the 500 ms are over cancels the hold, so a short tap on the text does
    // nothing.
    hold_.stop();
    QWidget::mouseReleaseEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color_);
    const QFontMetrics fm = fontMetrics();
    const std::vector<QString> lines = layoutLines(width());
    // drawText takes the baseline, not the top edge, so the first line starts one ascent down.
    // Starting at 0 would put it above the widget.
    int y = fm.ascent();
    for (const QString& line : lines) {
      p.drawText(0, y, line);
      y += fm.lineSpacing();
    }
  }

 private:
  int lineCount(int width) const { return static_cast<int>(layoutLines(width).size()); }
  // Breaks the text for the given width and returns at most maxLines_ strings. The lines are
  // worked out anew for each measurement and each paint, so there is no cached result to
  // invalidate when the width or font changes.
  std::vector<QString> layoutLines(int width) const {
    std::vector<QString> out;
    // A width of 0 leaves nothing to break lines against. heightForWidth raises the resulting
    // count of 0 to one line.
    if (width <= 0 || text_.isEmpty()) return out;
    QTextLayout layout(text_, font());
    layout.beginLayout();
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      const QString part = text_.mid(line.textStart(), line.textLength());
      // With maxLines_ at 3, the third line finds two already stored and takes all text from its
      // own start onward. simplified() folds line breaks and runs of spaces into single spaces,
      // and elidedText adds the ellipsis only if the rest is wider than the widget.
      if (static_cast<int>(out.size()) == maxLines_ - 1) {
        // The last allowed line takes the rest, cut with an ellipsis.
        out.push_back(fontMetrics().elidedText(text_.mid(line.textStart()).simplified(), Qt::ElideRight, width));
        break;
      }
      // Trimming drops the space at which the line was wrapped, which would otherwise count as
      // part of it.
      out.push_back(part.trimmed());
    }
    // Reached from both ways out of the loop, since beginLayout has to be paired with endLayout.
    layout.endLayout();
    return out;
  }

  QString text_;
  int maxLines_;
  QColor color_;
  Timer hold_;
};

QToolButton* actionButton(QWidget* parent, const QString& objectName, Glyph glyph, const QString& label,
                          const QColor& color, std::function<void()> action) {
  auto* b = new QToolButton(parent);
  b->setObjectName(objectName);
  b->setText(label);
  // Without a parent there is no screen scale to ask for, so the icon is drawn at 1.0.
  b->setIcon(QIcon(glyphPixmap(glyph, color, kButtonGlyphSize, parent ? parent->devicePixelRatioF() : 1.0)));
  b->setIconSize(QSize(kButtonGlyphSize, kButtonGlyphSize));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  // The hover background is the button's own colour at alpha 36. HexArgb writes it as #AARRGGBB,
  // the form in which a Qt style sheet accepts alpha in a hex colour.
  b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 6px; }"
                                  " QToolButton:hover { background: %2; border-radius: 6px; }")
                       .arg(color.name(), QColor(color.red(), color.green(), color.blue(), 36).name(QColor::HexArgb)));
  // The button is the connection's context, so the action and all it captured are released
  // together with the button.
  QObject::connect(b, &QToolButton::clicked, b, [action = std::move(action)] {
    if (action) action();
  });
  return b;
}

}  // namespace operation_queue_sheet_detail

namespace oqs = operation_queue_sheet_detail;

QString operationQueueKindLabel(UserOperationKind kind) { return QString::fromLatin1(oqs::kindRow(kind).label); }

// Uses the same table row as operationQueueKindLabel, so a new kind needs one entry for both its
// label and its glyph.
Glyph operationQueueKindGlyph(UserOperationKind kind) { return oqs::kindRow(kind).glyph; }

QString operationQueueStatusLabel(const UserOperation& op) {
  if (op.kind == UserOperationKind::voiceCapture) {
    // An unknown phase does not end the lookup. A voice capture with a phase outside the list
    // falls through to the status table like any other operation.
    const QString phase = oqs::voicePhaseLabel(oqs::payloadText(op, "phase"));
    if (!phase.isEmpty()) return phase;
  }
  for (const auto& [status, label] : oqs::kStatusLabels)
    if (op.status == status) return QString::fromLatin1(label);
  return userOperationStatusName(op.status);
}

QString operationQueuePreview(const UserOperation& op) {
  QString text = oqs::payloadText(op, "text");
  // The preview wraps by width alone, so line breaks in the text become spaces. Other whitespace
  // stays as it is.
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (!text.isEmpty()) return text;
  if (op.kind == UserOperationKind::voiceCapture) {
    // The final transcript wins over the partial one. Both are trimmed before the test, so a
    // transcript of blanks does not hide the next choice.
    const QString finalText = oqs::payloadText(op, "finalText").trimmed();
    if (!finalText.isEmpty()) return finalText;
    const QString partial = oqs::payloadText(op, "partialText").trimmed();
    if (!partial.isEmpty()) return partial;
    const qint64 ms = oqs::payloadCount(op, "audioDurationMs");
    const qint64 chunks = oqs::payloadCount(op, "chunkCount");
    const qint64 bytes = oqs::payloadCount(op, "audioBytes");
    // One measurement above 0 is enough, and the others are then printed as 0. With 12300 ms, 4
    // chunks and 0 bytes the row reads "Voice 12.3s / 4 chunk(s) / 0 bytes".
    if (ms > 0 || chunks > 0 || bytes > 0) {
      return QStringLiteral("Voice %1s / %2 chunk(s) / %3 bytes")
          .arg(QString::number(static_cast<double>(ms) / 1000.0, 'f', 1))
          .arg(chunks)
          .arg(bytes);
    }
  }
  const QString key = oqs::payloadText(op, "key");
  if (!key.isEmpty()) return key;
  const QStringList names = json::readStringList(op.payload, "filenames").value_or(QStringList());
  if (!names.isEmpty()) {
    // A stored fileCount wins over the number of names, as the payload may name fewer files than
    // it counts. One name "a.txt" with a fileCount of 3 reads "a.txt +2 file(s)".
    const qint64 count = json::readInt(op.payload, "fileCount").value_or(names.size());
    return count > 1 ? names.first() + QStringLiteral(" +%1 file(s)").arg(count - 1) : names.first();
  }
  const QString destination = oqs::payloadText(op, "destination");
  if (!destination.isEmpty()) return destination;
  const QString audioPath = oqs::payloadText(op, "audioPath");
  // Keeps what follows the last slash: "/rec/clip.wav" gives "clip.wav". Without a slash
  // lastIndexOf returns -1, so the cut starts at 0 and the whole path stays.
  if (!audioPath.isEmpty()) return audioPath.mid(audioPath.lastIndexOf(QLatin1Char('/')) + 1);
  return userOperationKindName(op.kind);
}

// The three flags are worked out independently, so a row may offer any mix of them. A failed
// upload gets Retry and Hide whatever isCancellable says, while a queued terminal submit gets
// neither and can at most offer Cancel.
OperationQueueRowActions operationQueueActions(const UserOperation& op) {
  using S = UserOperationStatus;
  OperationQueueRowActions a;
  // Input that still waits in the session's queue goes on its own: a second send would
  // type it twice. Input whose fate is unknown may be sent again, under its own
  // delivery ids.
  const bool inputRetry = op.isTerminalInput() &&
                          (op.status == S::uncertain || op.status == S::blocked || op.status == S::failed);
  // Unlike terminal input, an upload or a voice capture may be retried while it is still queued.
  // In the uncertain status these two kinds offer no retry.
  const bool otherRetry = (op.kind == UserOperationKind::fileUpload || op.kind == UserOperationKind::voiceCapture) &&
                          (op.status == S::queued || op.status == S::blocked || op.status == S::failed);
  a.retry = inputRetry || otherRetry;
  a.cancel = op.isCancellable();
  // An operation that is accepted, queued or sending cannot be hidden. One that is sent but
  // unconfirmed can be hidden, although it offers no Retry.
  a.hide = op.status == S::uncertain || op.status == S::sentUnconfirmed || op.status == S::failed ||
           op.status == S::blocked;
  return a;
}

QColor operationQueueStatusColor(UserOperationStatus status, const QColor& primary) {
  switch (status) {
    case UserOperationStatus::failed: return QColor::fromRgba(kQueueFailedColor);
    case UserOperationStatus::blocked:
    case UserOperationStatus::uncertain:
    case UserOperationStatus::sentUnconfirmed: return QColor::fromRgba(kQueueWarningColor);
    // Covers accepted, queued and sending, and also any status outside this switch.
    default: return primary;
  }
}

std::optional<UploadCardText> uploadCardText(const UserOperation& op) {
  if (op.kind != UserOperationKind::fileUpload) return std::nullopt;
  UploadCardText out;
  const QStringList names = json::readStringList(op.payload, "filenames").value_or(QStringList());
  out.title = names.isEmpty() ? QStringLiteral("file") : names.front();
  // Three names with "a.txt" first give "a.txt (+2)". The count comes from the list itself;
  // fileCount is not consulted here, as it is in operationQueuePreview.
  if (names.size() > 1) out.title += QStringLiteral(" (+") + QString::number(names.size() - 1) + u')';
  // A key that is absent or holds something other than a number counts as 0. The type is tested
  // before get converts the value.
  const auto whole = [&](const char* key) {
    const Json v = op.payload.value(key, Json());
    return v.is_number() ? v.get<qint64>() : qint64(0);
  };
  switch (op.status) {
    case UserOperationStatus::accepted:
    case UserOperationStatus::queued:
    case UserOperationStatus::sending:
    case UserOperationStatus::sentUnconfirmed: {
      // The order of the three branches sets the priority: a retry message beats the reason for
      // waiting, and both beat the progress figures. A queued upload without a status detail
      // therefore shows progress.
      if (const std::optional<QString> retry = json::readQString(op.payload, "retryDetail")) {
        out.label = *retry;
      } else if (op.status == UserOperationStatus::queued && op.statusDetail) {
        out.label = *op.statusDetail;
      } else {
        const qint64 total = whole("totalBytes");
        // std::clamp needs its upper bound to be no lower than its lower one, so a negative total
        // is raised to 0 first. The clamp also keeps the percentage within 0 to 100: 1200 sent of
        // 1000 counts as 1000.
        const qint64 sent = std::clamp<qint64>(whole("uploadedBytes"), 0, std::max<qint64>(total, 0));
        out.label = QStringLiteral("Uploading");
        // Without a known total the label stays "Uploading", which also avoids dividing by zero.
        // The integer division rounds down, so 999 of 1000 bytes is 99% and 100% appears only when
        // all bytes are sent.
        if (total > 0)
          out.label += QStringLiteral(" \u00B7 ") + QString::number(sent * 100 / total) + QStringLiteral("% \u00B7 ") +
                       formatUploadSize(sent) + QStringLiteral(" / ") + formatUploadSize(total);
      }
      return out;
    }
    case UserOperationStatus::blocked:
    case UserOperationStatus::failed:
    case UserOperationStatus::uncertain:
      out.stopped = true;
      // The fixed text stands in only for a missing detail.
      out.label = op.statusDetail.value_or(QStringLiteral("Upload stopped"));
      return out;
    default:
      return std::nullopt;
  }
}

// Keeps the payload's order but drops unusable entries, so an index into the result need not match
// an index into "outboxFiles". A payload without a readable array gives an empty list.
QList<UploadSheetSeedFile> uploadSeedFilesFromOperation(const UserOperation& op) {
  QList<UploadSheetSeedFile> out;
  const Json* list = json::readArray(op.payload, "outboxFiles");
  if (!list) return out;
  for (const Json& f : *list) {
    if (!f.is_object()) continue;
    UploadSheetSeedFile seed;
    seed.name = json::readQString(f, "name").value_or(QString());
    seed.path = json::readQString(f, "path").value_or(QString());
    seed.size = json::readInt(f, "size").value_or(0);
    if (seed.name.isEmpty() || seed.path.isEmpty()) continue;
    out << seed;
  }
  return out;
}

QList<UploadSheetCompletedFile> completedUploadFilesFromOperation(const UserOperation& op) {
  QList<UploadSheetCompletedFile> out;
  const Json* list = json::readArray(op.payload, "uploadedFiles");
  if (!list) return out;
  for (const Json& f : *list) {
    if (!f.is_object()) continue;
    UploadSheetCompletedFile done;
    done.name = json::readQString(f, "name").value_or(QString());
    done.localPath = json::readQString(f, "localPath").value_or(QString());
    done.remotePath = json::readQString(f, "remotePath").value_or(QString());
    done.size = json::readInt(f, "size").value_or(0);
    // All three strings are required, since a completed file is described by both its local and
    // its remote path. The size is not checked.
    if (done.name.isEmpty() || done.localPath.isEmpty() || done.remotePath.isEmpty()) continue;
    out << done;
  }
  return out;
}

// ---------------------------------------------------------------- the sheet

OperationQueueSheet::OperationQueueSheet(OperationQueueSheetInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("operation-queue-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 6, 12, 12);
  column->setSpacing(8);
  auto* handle = new QFrame(this);
  // setStyle finds the handle and the close button by their object names, so renaming either one
  // here would leave it unstyled.
  handle->setObjectName(QStringLiteral("queue-drag-handle"));
  handle->setFixedSize(36, 4);
  column->addWidget(handle, 0, Qt::AlignHCenter);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  title_ = new QLabel(inputs_.allConnectionOperations ? QStringLiteral("Connection Operations")
                                                      : QStringLiteral("Work item operations"),
                      this);
  title_->setObjectName(QStringLiteral("queue-title"));
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() + 1);
  title_->setFont(bold);
  badge_ = new QLabel(QStringLiteral("0"), this);
  badge_->setObjectName(QStringLiteral("queue-count"));
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setMinimumWidth(22);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("queue-close"));
  close->setToolTip(QStringLiteral("Close"));
  close->setAutoRaise(true);
  close->setIconSize(QSize(18, 18));
  connect(close, &QToolButton::clicked, this, [this] {
    // The sheet does not close itself; it only tells its owner, and without a callback the button
    // does nothing.
    if (inputs_.onClose) inputs_.onClose();
  });
  header->addWidget(title_);
  header->addWidget(badge_);
  header->addStretch(1);
  header->addWidget(close);
  column->addLayout(header);

  auto* scroll = edgeScrollArea(this);
  scroll->setObjectName(QStringLiteral("queue-scroll"));
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("queue-body"));
  body->setAutoFillBackground(false);
  rows_ = edgeColumn(body, 8);
  scroll->setWidget(body);
  // The rows sit on the sheet's own surface (the scroll area fills its widget by default).
  body->setAutoFillBackground(false);
  body_ = body;
  column->addWidget(scroll, 1);
  // Has to come last. setStyle uses title_ and badge_ without a check, looks up the handle and the
  // close button, and ends in rebuildRows, which returns without building anything until rows_ and
  // body_ are set.
  setStyle(inputs_.style);
}

OperationQueueSheet::~OperationQueueSheet() = default;

void OperationQueueSheet::setStyle(const OperationQueueSheetStyle& style) {
  inputs_.style = style;
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(style.text.name()));
  badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 1px 6px;")
                            .arg(style.primary.name(),
                                 QColor(style.primary.red(), style.primary.green(), style.primary.blue(), 40)
                                     .name(QColor::HexArgb)));
  if (auto* handle = findChild<QFrame*>(QStringLiteral("queue-drag-handle")))
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(style.outline.name()));
  if (auto* close = findChild<QToolButton*>(QStringLiteral("queue-close")))
    close->setIcon(QIcon(glyphPixmap(Glyph::close, style.text, 18, devicePixelRatioF())));
  // The rows carry their colours inside style sheet strings and drawn pixmaps, so a new style
  // reaches them only by building them again.
  rebuildRows();
}

void OperationQueueSheet::setOperations(std::vector<UserOperation> operations) {
  // An equal list leaves the rows alone, so a repeated feed does not destroy a button or a press
  // in progress. An empty first list also stops here, as the constructor has already built the
  // empty notice.
  if (operations == operations_) return;
  operations_ = std::move(operations);
  rebuildRows();
}

// Replaces all rows, so whatever a row widget holds itself is lost. Anything that must outlast an
// update belongs in operations_ or inputs_.
void OperationQueueSheet::rebuildRows() {
  if (!rows_ || !body_) return;
  // A row may be rebuilt from inside its own button's click: it goes later.
  emptyLayout(rows_, LeavingWidgets::detachedThenDeleted);
  badge_->setText(QString::number(operations_.size()));
  const OperationQueueSheetStyle& style = inputs_.style;
  if (operations_.empty()) {
    auto* empty = new QLabel(QStringLiteral("No pending operations"), body_);
    empty->setObjectName(QStringLiteral("queue-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(style.muted.name()));
    empty->setMinimumHeight(120);
    rows_->addWidget(empty);
    rows_->addStretch(1);
    return;
  }
  for (const UserOperation& op : operations_) {
    // This one colour ties the row together: border, kind icon, status word and detail text all
    // use it.
    const QColor color = operationQueueStatusColor(op.status, style.primary);
    auto* row = new QFrame(body_);
    row->setObjectName(QStringLiteral("queue-row"));
    // The selector names the row because QLabel is itself a QFrame, and a plain QFrame rule would
    // draw the border around the labels too. The first arg call fills %1 and %2 in one pass, the
    // second fills %3.
    row->setStyleSheet(QStringLiteral("QFrame#queue-row { background: %1; border: 1px solid %2; border-radius: %3px; }")
                           .arg(QColor::fromRgba(style.dark ? kQueueRowDark : kQueueRowLight).name(),
                                QColor(color.red(), color.green(), color.blue(), 110).name(QColor::HexArgb))
                           .arg(oqs::kRowRadius));
    // All rows share one object name, so this property is what tells them apart.
    row->setProperty("operationId", op.id);
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(10, 8, 10, 6);
    v->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(glyphPixmap(operationQueueKindGlyph(op.kind), color, oqs::kKindGlyphSize, devicePixelRatioF()));
    auto* kind = new QLabel(row);
    kind->setObjectName(QStringLiteral("queue-kind"));
    const QString kindText = operationQueueKindLabel(op.kind);
    kind->setText(kind->fontMetrics().elidedText(kindText, Qt::ElideRight, 260));
    kind->setToolTip(kindText);
    QFont kf = kind->font();
    kf.setBold(true);
    kind->setFont(kf);
    kind->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(style.text.name()));
    auto* status = new QLabel(operationQueueStatusLabel(op), row);
    status->setObjectName(QStringLiteral("queue-status"));
    status->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(color.name()));
    first->addWidget(icon);
    first->addWidget(kind, 1);
    first->addWidget(status);
    v->addLayout(first);

    const QString previewText = operationQueuePreview(op);
    auto* preview = new oqs::QueueClampedText(previewText, oqs::kPreviewLines, style.text, row);
    preview->setObjectName(QStringLiteral("queue-preview"));
    preview->setToolTip(previewText);
    // The handler captures the full text, so a copy is not limited to the three lines on screen.
    // An empty preview gets no handler.
    if (!previewText.isEmpty()) {
      preview->onLongPress = [this, previewText] {
        if (inputs_.onCopyPreview) inputs_.onCopyPreview(previewText);
      };
    }
    v->addWidget(preview);
    if (op.statusDetail && !op.statusDetail->isEmpty()) {
      auto* detail = new oqs::QueueClampedText(*op.statusDetail, oqs::kDetailLines, color, row);
      detail->setObjectName(QStringLiteral("queue-detail"));
      v->addWidget(detail);
    }

    const OperationQueueRowActions actions = operationQueueActions(op);
    if (actions.retry || actions.cancel || actions.hide) {
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(2);
      buttons->addStretch(1);
      // Each action reads the operation as the journal holds it when it is tapped.
      const UserOperation captured = op;
      // captured is a copy because op refers into operations_, which the next setOperations
      // replaces. The callbacks receive the operation as it was when the row was built.
      if (actions.retry) {
        buttons->addWidget(oqs::actionButton(row, QStringLiteral("queue-retry"), Glyph::refresh,
                                             QStringLiteral("Retry"), style.primary, [this, captured] {
                                               if (inputs_.onRetry) inputs_.onRetry(captured);
                                             }));
      }
      if (actions.cancel) {
        buttons->addWidget(oqs::actionButton(row, QStringLiteral("queue-cancel"), Glyph::cancel,
                                             QStringLiteral("Cancel"), QColor::fromRgba(kQueueWarningColor),
                                             [this, captured] {
                                               if (inputs_.onCancel) inputs_.onCancel(captured);
                                             }));
      }
      if (actions.hide) {
        buttons->addWidget(oqs::actionButton(row, QStringLiteral("queue-hide"), Glyph::visibilityOff,
                                             QStringLiteral("Hide"), style.muted, [this, captured] {
                                               if (inputs_.onHide) inputs_.onHide(captured);
                                             }));
      }
      v->addLayout(buttons);
    }
    rows_->addWidget(row);
  }
  // The stretch takes up the spare height, so a few rows stay at the top instead of spreading out.
  rows_->addStretch(1);
}

}  // namespace wendrake
