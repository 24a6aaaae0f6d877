#pragma once
// The saved snippets: the list page (create, edit, pin, copy, delete), the edit page,
// and the picker sheet through which the terminal composer inserts one. All of them
// read the snippet store and change it only through its operations.

#include <optional>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/snippet.h"
#include "app/components/scoped_view.h"
#include "runtime/async/completer.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

class AppButton;
struct SnippetPickerSeam;

// Object names, for tests.
inline constexpr const char* kSnippetsScreenName = "snippetsScreen";
inline constexpr const char* kSnippetsNewName = "snippetsNew";
inline constexpr const char* kSnippetsEmptyName = "snippetsEmpty";
inline constexpr const char* kSnippetRowName = "snippetRow";
inline constexpr const char* kSnippetRowMenuName = "snippetRowMenu";
inline constexpr const char* kSnippetEditScreenName = "snippetEditScreen";
inline constexpr const char* kSnippetEditTitleName = "snippetEditTitle";
inline constexpr const char* kSnippetEditBodyName = "snippetEditBody";
inline constexpr const char* kSnippetEditSaveName = "snippetEditSave";
inline constexpr const char* kSnippetPickerName = "snippetPicker";
inline constexpr const char* kSnippetPickerRowName = "snippetPickerRow";
inline constexpr const char* kSnippetPickerManageName = "snippetPickerManage";
inline constexpr const char* kSnippetPickerHintName = "snippetPickerHint";

// The body with every line break as one blank, trimmed.
QString snippetBodyPreview(const QString& body);

class SnippetsScreen : public ScopedView<> {
 public:
  explicit SnippetsScreen(QWidget* parent = nullptr);
  ~SnippetsScreen() override;

  // Pushes the edit page for `existing` (none: a new snippet) and stores what it gives.
  QCoro::Task<void> _edit(std::optional<Snippet> existing);

 protected:
  void render(Consumer& c) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _rowMenu(const Snippet& snippet, const QString& value);
  void _placeButton();

  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> body_;
  AppButton* newButton_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the picker over `context`: the chosen snippet's body exactly as stored, or
// none when the sheet is dismissed or "Manage…" is pressed (which then opens the list page).
Future<std::optional<QString>> showSnippetPicker(QWidget* context);

// The composer's seam filled with the picker.
SnippetPickerSeam snippetPickerSeam();

}  // namespace wendrake
