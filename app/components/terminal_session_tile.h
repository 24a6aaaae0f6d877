#pragma once
// The project rows of the command grid: one numbered, two-line row per tmux session
// that folds out the session's pane rows and carries the project actions, drawn by
// the picker row that the grid's pane lists and the share target use too.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "app/components/pane_signals.h"
#include "app/components/themed.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace wendrake {

class AnimationController;
class FlowingStateLayer;

// "01", "09", "10", "123" for the zero-based indexes 0, 8, 9, 122.
QString terminalPickerOrdinal(int index);
// The present, non-blank texts joined with " · " (the texts themselves are not trimmed).
QString terminalPickerMeta(const std::vector<std::optional<QString>>& parts);
// "" for 0, the dot only for 1, "2".."9", then "9+".
QString unreadBadgeCountText(int count);

// Fetches a picture; `done` runs later with it, or none when loading failed.
using ThumbnailFetch = std::function<void(const QUrl& url, std::function<void(std::optional<QImage>)> done)>;

// The session's thumbnail in the leading box: it keeps the last picture while the
// next one loads and shows a mosaic in the accent when loading failed.
class SessionThumbnailLeading : public QWidget {
  Q_OBJECT
 public:
  SessionThumbnailLeading(const QUrl& url, const QColor& accent, ThumbnailFetch fetch, QWidget* parent = nullptr);
  void setUrl(const QUrl& url);
  bool failed() const { return failed_; }
  bool hasPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void fetch();

  QUrl url_;
  QColor accent_;
  ThumbnailFetch fetch_;
  QImage picture_;
  bool failed_ = false;
  int serial_ = 0;
};

struct TerminalPickerRowData {
  QString index;
  QString title;
  QString kicker;
  QString detail;
  QColor accent;
  std::optional<QColor> background;
  bool selected = false;
  bool operator==(const TerminalPickerRowData&) const = default;
};

// Leading box, a text column (title, kicker, detail and trailing signal) and the actions.
class TerminalPickerRow : public QWidget, public Themed {
  Q_OBJECT
 public:
  // Takes ownership of the signal, the actions and the thumbnail (each may be null).
  TerminalPickerRow(const TerminalPickerRowData& data, QWidget* trailingSignal, QWidget* actions,
                    QWidget* thumbnail, QWidget* parent = nullptr);
  std::function<void()> onTap;
  std::function<void()> onLongPress;
  void applyTheme(const ThemeData& theme) override;
  QWidget* trailingSignal() const { return signal_; }
  // Shows `data` in the widgets built for the first data; false (nothing changed)
  // when a kicker or detail line would come or go, which needs a new row.
  bool setData(const TerminalPickerRowData& data);
  // Puts `signal` (owned from now on; may be null) where the trailing signal stands.
  void setTrailingSignal(QWidget* signal);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TerminalPickerRowData data_;
  QWidget* signal_ = nullptr;
  QWidget* leading_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* kicker_ = nullptr;
  QLabel* detail_ = nullptr;
  QHBoxLayout* detailLine_ = nullptr;
  QColor text_ = Qt::white;
  QColor muted_ = Qt::gray;
  TapGesture gesture_;
};

struct TerminalSessionTileTexts {
  QString projectActions = QStringLiteral("Project actions");
  QString addWorkItem = QStringLiteral("Add work item");
  QString rename = QStringLiteral("Rename");
  QString deleteProject = QStringLiteral("Delete project");
  QString hideWorkItems = QStringLiteral("Hide work items");
  QString showWorkItems = QStringLiteral("Show work items");
  QString workItems = QStringLiteral("WORK ITEMS");
  bool operator==(const TerminalSessionTileTexts&) const = default;
};

struct TerminalSessionTileData {
  QString index;  // from terminalPickerOrdinal
  QString name;
  QString meta;  // from terminalPickerMeta
  QString machineName;
  QColor accent;
  QColor tint;
  std::optional<QUrl> thumbnailUrl;
  bool live = false;
  int unreadCount = 0;
  bool current = false;
  TerminalSessionTileTexts texts;
  bool operator==(const TerminalSessionTileData&) const = default;
};

// The pane group under a project row folds open and shut over this time.
inline constexpr int kProjectRowFoldMs = 160;

class TerminalSessionTile : public QWidget, public Themed {
  Q_OBJECT
 public:
  // Takes ownership of the pane rows.
  TerminalSessionTile(const TerminalSessionTileData& data, QList<QWidget*> paneChildren, ThumbnailFetch fetch = {},
                      QWidget* parent = nullptr);
  ~TerminalSessionTile() override;

  std::function<void()> onOpen;
  std::function<void()> onRename;
  std::function<void()> onAddWorkItem;
  std::function<void()> onDelete;

  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  bool hasExpandButton() const { return expand_ != nullptr; }
  QString kicker() const;
  TerminalPickerRow* row() const { return row_; }
  FlowingStateLayer* stripes() const { return layer_; }
  // A new picture for a tile that shows one; it keeps the last one while it loads.
  void setThumbnailUrl(const QUrl& url);
  // Shows `data` in place: the row, its signal, the stripes and the current
  // project's marks change, while the pane rows, the fold and an open menu stay.
  // False (nothing changed) when `data` needs a tile built anew: another project
  // name or accent, a thumbnail that comes or goes, other texts.
  bool setData(const TerminalSessionTileData& data);
  const TerminalSessionTileData& data() const { return data_; }
  // Puts these pane children, in this order, where the first of them stands now.
  void orderPaneChildren(const QList<QWidget*>& children);
  // Runs a menu entry by its value ("create_pane", "rename", "delete").
  void choose(const QString& value);
  void applyTheme(const ThemeData& theme) override;

 private:
  void tap();
  void refreshExpandButton();
  void markCurrent();

  TerminalSessionTileData data_;
  FlowingStateLayer* layer_ = nullptr;
  TerminalPickerRow* row_ = nullptr;
  QWidget* expand_ = nullptr;
  QWidget* group_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* headingIcon_ = nullptr;
  bool expanded_ = false;
  std::unique_ptr<AnimationController> fold_;  // 160 ms, the pane group's reveal
};

}  // namespace wendrake
