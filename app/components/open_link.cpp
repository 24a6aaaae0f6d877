/*
 * Hands a link to the system launcher and, when that does not succeed, shows a snack bar whose
 * action copies the link.
 */
#include "app/components/open_link.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "app/services/device/url_launcher.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

bool openLinkOrOfferCopy(QWidget* anchor, UrlLauncher* launcher, const QString& link) {
  const std::optional<QUrl> url = launchableUrl(link);
  // The order matters: a link that is not launchable or a null launcher stops before the call, and
  // both end in the copy offer just as a failed launch does.
  if (url && launcher && launcher->launch(*url)) return true;
  offerLinkCopy(anchor, link);
  return false;
}

void offerLinkCopy(QWidget* anchor, const QString& link) {
  if (!anchor) return;
  // A window without overlays yet gets one, as the pages' own messages do.
  OverlayHost* host = OverlayHost::of(anchor);
  if (!host) host = new OverlayHost(anchor->window());
  QPointer<QWidget> where(anchor);
  SnackBar bar;
  bar.text = QStringLiteral("Could not open ") + link;
  bar.actionLabel = QString::fromLatin1(kLinkCopyActionText);
  // The anchor may be gone when the action runs. The link is captured by value, so copying still
  // works and just the confirmation is left out.
  bar.action = [where, link] {
    if (QClipboard* board = QGuiApplication::clipboard()) board->setText(link);
    if (!where) return;
    if (OverlayHost* h = OverlayHost::of(where)) (void)h->snackBars().show({.text = QString::fromLatin1(kLinkCopiedText)});
  };
  (void)host->snackBars().show(std::move(bar));
}

}  // namespace wendrake
