#pragma once
// The new work sheet: the plain form (the description, the plan summary or the
// choice between related strands and new work, YOLO, the error and the main
// button) or the three-step wizard, over one StartSheetModel. The three text
// fields live as long as the sheet so typing is never interrupted by a redraw;
// everything else is rebuilt from the model after each change.

#include <functional>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/start_new_work_sheet/start_sheet_model.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

class AppTextField;
class ProviderContainer;

inline constexpr double kStartSheetMaxHeight = 0.92;

// What the sheet hands to the screens once it has closed: the launch of a started
// intent (the launcher and its overlay) and the add-computer sheet.
struct StartSheetHooks {
  std::function<void(QWidget* context, WorkLaunchIntent intent)> launch;
  std::function<void(QWidget* context)> addComputer;
};

class StartNewWorkSheetView : public QWidget {
  Q_OBJECT

 public:
  // `context` is the widget that opened the sheet: its navigator takes the launch
  // overlay and the opened panes.
  StartNewWorkSheetView(ProviderContainer& container, StartSheetConfig config, QWidget* context,
                        StartSheetHooks hooks, QWidget* parent = nullptr);
  ~StartNewWorkSheetView() override;

  StartSheetModel& model() { return *model_; }
  // Rebuilds now instead of on the next turn (tests).
  void rebuildNow();

  // As tall as the content at the current width, so the sheet grows with it up to
  // its cap.
  QSize sizeHint() const override;

  AppTextField* promptField() const { return prompt_; }
  AppTextField* cwdField() const { return cwd_; }
  AppTextField* nameField() const { return name_; }

  // The actions behind the buttons, for the buttons and for tests.
  void submit();
  void continueStrand(const ResumeItem& strand, const QString& mode);
  QCoro::Task<void> openContextPicker();
  QCoro::Task<void> openHandoffPreview();
  QCoro::Task<void> browseForCwd();
  void addComputer();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRebuild();
  void build(QVBoxLayout* into);
  void buildPlainForm(QVBoxLayout* into);
  void buildWizard(QVBoxLayout* into);
  void addChoiceList(QVBoxLayout* into);
  void addNewForm(QVBoxLayout* into);
  void addMachineField(QVBoxLayout* into);
  void addCwdField(QVBoxLayout* into);
  void addNameField(QVBoxLayout* into);
  void addRunnerChoice(QVBoxLayout* into);
  void addEnvironment(QVBoxLayout* into);
  void addFirstMessage(QVBoxLayout* into);
  void addContext(QVBoxLayout* into);
  void addYolo(QVBoxLayout* into);
  void addPlanCard(QVBoxLayout* into, const StartPlanSummary& plan);
  void addReview(QVBoxLayout* into);
  void addError(QVBoxLayout* into);
  void addMainButton(QVBoxLayout* into);
  void addRelatedList(QVBoxLayout* into);
  void closeSheet();

  ProviderContainer& container_;
  QPointer<QWidget> context_;
  StartSheetHooks hooks_;
  StartSheetModel* model_;  // child
  // The lasting fields, moved into each new body.
  AppTextField* prompt_;
  AppTextField* cwd_;
  AppTextField* name_;
  AppTextField* firstMessage_;
  QScrollArea* scroll_;
  QWidget* body_ = nullptr;
  bool rebuildQueued_ = false;
  bool adoptedOrigin_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Shows the sheet as a modal bottom sheet over the window of `context`; completes
// when it has closed.
QCoro::Task<void> showStartSheet(QWidget* context, ProviderContainer& container, StartSheetConfig config,
                                 StartSheetHooks hooks);

}  // namespace wendrake
