#pragma once
// The command grid's pinned toolbar: a way back when the grid was pushed over a page,
// the title, and the view actions after it (tiles, the queue and all work in the
// tiles view, the table, adding a machine or the account). One input record in, the
// user's asks out; the actions are made anew only when the record or the icon
// colour changed.

#include <functional>

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace wendrake {

struct ThemeData;

struct GridToolbarInput {
  bool supportsTiles = false;
  bool tilesView = false;
  bool tableView = false;
  // The current pane set is the grid's or the table's own.
  bool gridOwnsSet = true;
  bool signedIn = false;
  bool canAddMachine = false;
  struct Texts {
    QString back = QStringLiteral("Back");
    QString exitTiles = QStringLiteral("Exit tiles");
    QString tilesView = QStringLiteral("Tiles view");
    QString queue = QStringLiteral("Queue");
    QString allWork = QStringLiteral("All work");
    QString gridView = QStringLiteral("Grid view");
    QString tableView = QStringLiteral("Table view");
    QString addMachine = QStringLiteral("Add machine");
    QString account = QStringLiteral("Account");
    bool operator==(const Texts&) const = default;
  } texts;
  bool operator==(const GridToolbarInput&) const = default;
};

struct GridToolbarCallbacks {
  std::function<void()> back;
  std::function<void()> toggleTiles;
  std::function<void()> showQueue;
  std::function<void()> showAllWork;
  std::function<void()> toggleTable;
  std::function<void()> addMachine;
  std::function<void()> openAccount;
};

class GridToolbar : public QWidget {
 public:
  explicit GridToolbar(GridToolbarCallbacks callbacks, QWidget* parent = nullptr);

  void setInput(const GridToolbarInput& input, const ThemeData& theme);
  // Shown by the screen while it is pushed over another page and current.
  QToolButton* backButton() const { return back_; }

 private:
  GridToolbarCallbacks callbacks_;
  QToolButton* back_ = nullptr;
  QHBoxLayout* actions_ = nullptr;
  bool built_ = false;
  GridToolbarInput input_;
  QColor icon_;
};

}  // namespace wendrake
