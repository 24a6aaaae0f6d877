/*
 * Shows work launch notices as toasts on the overlay host found from the given widget.
 */
#include "app/components/work_launch_notices.h"

#include <QPointer>
#include <QWidget>

#include "app/providers/l10n_source.h"
#include "app/services/work_resume/work_launch.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

WorkLaunchView workLaunchViewFor(QWidget* context) {
  // The callback can outlive the widget; the QPointer then reads null and a late notice is
  // dropped.
  QPointer<QWidget> guard(context);
  return WorkLaunchView(context, [guard](const WorkLaunchNotice& notice) {
    if (!guard) return;
    if (OverlayHost* host = OverlayHost::of(guard)) {
      ProviderContainer* c = ProviderScope::of(guard);
      // Without a key or a provider container there is nothing to look up, so the notice's own
      // text is shown.
      host->showToast(notice.key.isEmpty() || !c ? notice.text : dlString(*c, notice.key, notice.text), notice.duration);
    }
  });
}

}  // namespace wendrake
