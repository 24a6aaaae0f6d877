#pragma once
// The operation queue sheet: the screen's inputs that are not confirmed yet, one row
// each (kind, status, preview, detail) with Retry, Cancel and Hide where they apply.
// It knows nothing of services: it shows the operations it is given and reports the
// action the user picked; the screen feeds it the journal on every change.

#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/services/operations/user_operation.h"

class QLabel;
class QVBoxLayout;

namespace wendrake {

struct UploadSheetSeedFile;
struct UploadSheetCompletedFile;

inline constexpr QRgb kQueueFailedColor = 0xFFEF4444;
inline constexpr QRgb kQueueWarningColor = 0xFFF59E0B;
inline constexpr QRgb kQueueRowDark = 0xFF2A2B35;
inline constexpr QRgb kQueueRowLight = 0xFFF7F9F5;

// Which buttons a row offers.
struct OperationQueueRowActions {
  bool retry = false;
  bool cancel = false;
  bool hide = false;
  bool operator==(const OperationQueueRowActions&) const = default;
};

QString operationQueueKindLabel(UserOperationKind kind);
Glyph operationQueueKindGlyph(UserOperationKind kind);
// A voice capture by its payload "phase" first, everything else by status.
QString operationQueueStatusLabel(const UserOperation& op);
// The first non-empty of: text, the voice capture's transcript or size, key, file
// names, destination, the audio file's name, the kind's name.
QString operationQueuePreview(const UserOperation& op);
OperationQueueRowActions operationQueueActions(const UserOperation& op);
// Failed red, the waiting-on-confirmation statuses amber, the rest `primary`.
QColor operationQueueStatusColor(UserOperationStatus status, const QColor& primary);

// The payload's "outboxFiles" and "uploadedFiles"; an entry without its non-empty
// names and paths is skipped, a missing size counts as 0.
QList<UploadSheetSeedFile> uploadSeedFilesFromOperation(const UserOperation& op);
QList<UploadSheetCompletedFile> completedUploadFilesFromOperation(const UserOperation& op);

// What the card of a background upload says: the files, how far it is (or that its
// link broke and it retries, or what it waits for), and whether it stopped and offers
// Retry. None when the operation is no file upload or has ended.
struct UploadCardText {
  QString title;
  QString label;
  bool stopped = false;
  bool operator==(const UploadCardText&) const = default;
};
std::optional<UploadCardText> uploadCardText(const UserOperation& op);

struct OperationQueueSheetStyle {
  QColor primary;
  QColor text;
  QColor muted;
  QColor surface;
  QColor outline;
  bool dark = true;
};

struct OperationQueueSheetInputs {
  bool allConnectionOperations = false;
  OperationQueueSheetStyle style;
  std::function<void(const UserOperation&)> onRetry;
  std::function<void(const UserOperation&)> onCancel;
  std::function<void(const UserOperation&)> onHide;
  // The long press (a right click on the desktop) on a non-empty preview.
  std::function<void(const QString& preview)> onCopyPreview;
  std::function<void()> onClose;
};

class OperationQueueSheet final : public QWidget {
  Q_OBJECT

 public:
  explicit OperationQueueSheet(OperationQueueSheetInputs inputs, QWidget* parent = nullptr);
  ~OperationQueueSheet() override;

  // Newest update first, as the journal lists them; rebuilds the rows.
  void setOperations(std::vector<UserOperation> operations);
  const std::vector<UserOperation>& operations() const { return operations_; }
  void setStyle(const OperationQueueSheetStyle& style);
  // Keeps `owned` (the journal watch that feeds the sheet) as long as the sheet lives.
  void keepAlive(std::shared_ptr<void> owned) { owned_.push_back(std::move(owned)); }

 private:
  void rebuildRows();

  OperationQueueSheetInputs inputs_;
  std::vector<UserOperation> operations_;
  QLabel* title_ = nullptr;
  QLabel* badge_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QPointer<QWidget> body_;
  std::vector<std::shared_ptr<void>> owned_;
};

}  // namespace wendrake
