/*
 * Assembles one upload sheet from services read out of the provider container: they go into a
 * dependency set, a run is created from that set, and a view is built over the run. The run's
 * callbacks need the view and the run before either exists, so both are reached through shared
 * cells that are filled in once the objects are made. Initialisation is spawned last, when both
 * cells are set and the owner, if there is one, holds the run.
 */
#include "app/screens/terminal/upload_sheet_builder.h"

#include <QPointer>

#include "app/components/upload_sheet/upload_sheet.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/upload_providers.h"
#include "app/screens/terminal/image_annotator_screen.h"
#include "app/services/device/file_picker.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/uploads/upload_owner.h"
#include "app/services/uploads/upload_run.h"
#include "runtime/async/spawn.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

// The page stack the markup view goes on: the one of the window the sheet is in.
Navigator* navigatorFor(QWidget* sheet) {
  if (!sheet) return nullptr;
  if (Navigator* n = Navigator::of(sheet)) return n;
  QWidget* window = sheet->window();
  return window ? window->findChild<Navigator*>() : nullptr;
}

}  // namespace

Provider<UploadSheetBuilder> uploadSheetBuilderProvider(
    "uploadSheetBuilder",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      return UploadSheetBuilder([c](UploadSheetArgs args) { return makeUploadSheet(*c, std::move(args)); });
    },
    Lifetime::keepAlive);

QWidget* makeUploadSheet(ProviderContainer& container, UploadSheetArgs args) {
  std::shared_ptr<UploadOwner> owner = container.read(uploadOwnerProvider);
  auto sheetRef = std::make_shared<QPointer<QWidget>>();
  UploadRunDeps deps;
  // Read here because args is moved into the run further down.
  deps.files = args.fileService ? args.fileService->service() : nullptr;
  deps.prefs = container.read(preferenceStoreProvider);
  deps.picker = container.read(filePickerProvider);
  deps.outboxRoot = AppFolders::applicationSupport() + QStringLiteral("/upload-outbox");
  deps.offersMarkup = &isAnnotatableImageName;
  deps.markup = [sheetRef](QString path, QString name) -> QCoro::Task<std::optional<UploadMarkup>> {
    QWidget* sheet = sheetRef->data();
    Navigator* navigator = navigatorFor(sheet);
    // With no page stack the result is a default UploadMarkup, which the run can tell apart from
    // the nullopt given when the page closes without an annotation result.
    if (!navigator) co_return UploadMarkup{};
    // The markup page goes above the sheet while it is open: the page stack is lifted
    // over the overlay layer and put back under it afterwards.
    QPointer<QWidget> host = sheet ? OverlayHost::of(sheet) : nullptr;
    QPointer<QWidget> lifted = navigator;
    // raise() only reorders widgets under the same parent, so the lift applies only when the page
    // stack and the overlay layer are siblings.
    const bool lift = host && lifted->parentWidget() == host->parentWidget();
    if (lift) lifted->raise();
    Future<QVariant> closed = ImageAnnotatorScreen::open(*navigator, path, name);
    const QVariant result = co_await closed;
    // The sheet's layer may have been destroyed during the wait, hence the second look at the
    // QPointer.
    if (lift && host) host->raise();
    if (!result.isValid() || !result.canConvert<ImageAnnotationResult>()) co_return std::nullopt;
    const ImageAnnotationResult r = result.value<ImageAnnotationResult>();
    co_return UploadMarkup{r.annotated, r.pngBytes};
  };
  std::shared_ptr<UploadRun> run;
  std::weak_ptr<UploadOwner> weakOwner = owner;
  auto runRef = std::make_shared<UploadRun*>(nullptr);
  // The owner is held weakly: it holds the run, and this callback is handed to the run, so a
  // strong pointer could keep both alive for good.
  deps.released = [weakOwner, runRef] {
    if (auto o = weakOwner.lock()) o->releaseRun(*runRef);
  };
  run = UploadRun::create(std::move(args), std::move(deps));
  *runRef = run.get();
  if (owner) owner->holdRun(run);
  auto* sheet = new UploadSheet(run, &container);
  *sheetRef = sheet;
  spawn(run->init(), "upload.init");
  return sheet;
}

}  // namespace wendrake
