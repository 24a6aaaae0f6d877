#pragma once
// The transient card that says a download started or finished: a spinning ring or a
// done mark, a small label over the file name, optional Open and Share actions and a
// close control. It fades in while sliding 12 px down into place (220 ms).

#include <functional>
#include <optional>

#include <QFrame>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/themed.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace wendrake {

class AnimationController;

inline constexpr int kDownloadToastSlide = 12;
inline constexpr int kDownloadToastEnterMs = 220;

struct DownloadToastInputs {
  QString label;
  QString filename;
  bool busy = false;
  std::function<void()> onDismiss;
  QString shareLabel;
  std::function<void()> onShare;  // empty: no Share control
  QString openLabel;
  std::function<void()> onOpen;  // empty: no Open control
  // Where the file lies on this computer; shown under the name with a control that
  // copies it. Empty: neither.
  QString localPath;
};

// The local file's path on the clipboard and a short "Path copied" over `anchor`.
void copyDownloadPath(QWidget* anchor, const QString& path, const QString& copiedText);
// Runs an open or share of a download and shows the message it answers, if any, in
// a snack bar over `anchor` (while it lives), else through `fallback`.
QCoro::Task<void> showDownloadActionMessage(QWidget* anchor, QCoro::Task<std::optional<QString>> action,
                                            std::function<void(const QString&)> fallback = {});

class DownloadToast : public QFrame, public Themed {
  Q_OBJECT
 public:
  explicit DownloadToast(QWidget* parent = nullptr);

  void setInputs(DownloadToastInputs inputs);
  const DownloadToastInputs& inputs() const { return inputs_; }
  // Starts the entrance from 12 px above `place`.
  void enterAt(const QRect& place);

  void applyTheme(const ThemeData& theme) override;

  QLabel* labelText() const { return label_; }
  QLabel* filenameText() const { return filename_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* shareButton() const { return share_; }
  QLabel* pathText() const { return path_; }
  QToolButton* copyPathButton() const { return copy_; }
  QToolButton* dismissButton() const { return dismiss_; }
  bool showsRing() const { return inputs_.busy; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DownloadToastInputs inputs_;
  ThemeData theme_;
  QWidget* mark_;
  QLabel* label_;
  QLabel* filename_;
  QLabel* path_;
  QToolButton* copy_;
  QPushButton* open_;
  QPushButton* share_;
  QToolButton* dismiss_;
  AnimationController* enter_;
  AnimationController* spin_;
  QRect place_;
};

}  // namespace wendrake
