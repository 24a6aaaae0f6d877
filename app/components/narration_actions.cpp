/*
 * Gathers what a narration request needs, sends it and shows what went wrong as a toast.
 * startNarration() settles the voice pack first, through pickNarrationVoice() if none is stored,
 * then the machine through narrationNode(), then the locale, and only then calls the notifier.
 * Both coroutines hold the view in a QPointer, because it can be destroyed while they are
 * suspended. The container is held by plain reference, so it must outlive them.
 */
#include "app/components/narration_actions.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLabel>

#include "app/components/themed.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/narration_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "app/services/narration/narration_notifier.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

// False once the widget is destroyed, and also while it or one of its ancestors is hidden, so a
// screen that is not showing gets no toast or picker.
bool isNarrationViewShown(const QPointer<QWidget>& view) { return view && view->isVisible(); }

void narrationToast(const QPointer<QWidget>& view, const QString& text) {
  if (!isNarrationViewShown(view)) return;
  if (OverlayHost* host = OverlayHost::of(view)) host->showToast(text, kNarrationMessageDuration);
}

// A simple dialog: a title and one button per pack, in the hub's order.
QWidget* voicePickerContent(const QString& title, const std::vector<VoicePackOption>& packs) {
  // Made without a parent; the caller hands it to the overlay host's dialog.
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("narration-voice-picker"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 20, 24, 16);
  auto* heading = new QLabel(title, box);
  setFontPixelSize(heading, 18);
  column->addWidget(heading);
  for (const VoicePackOption& pack : packs) {
    // A pack without a name is listed by its id, so its button is never blank unless the id is
    // too.
    auto* option = new QPushButton(pack.name.isEmpty() ? pack.id : pack.name, box);
    option->setObjectName(QStringLiteral("narration-voice-") + pack.id);
    option->setFlat(true);
    option->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 4px;"));
    // The id is captured by value, since the pack list belongs to the caller. Closing with it
    // makes it the dialog's result.
    QObject::connect(option, &QPushButton::clicked, box, [box, id = pack.id] { OverlayHost::close(box, id); });
    column->addWidget(option);
  }
  return box;
}

}  // namespace

QCoro::Task<std::optional<QString>> pickNarrationVoice(QWidget* viewWidget, ProviderContainer& c) {
  const QPointer<QWidget> view = viewWidget;
  const std::vector<VoicePackOption> packs = co_await c.read(narrationProvider).listPacks();
  // The view may have gone while the list was loading, so it is checked again before anything is
  // shown on it.
  if (!isNarrationViewShown(view)) co_return std::nullopt;
  if (packs.empty()) {
    narrationToast(view, dlString(c, QStringLiteral("narrationActionsNoVoicePacksConfigured"),
                         QStringLiteral("No voice packs configured on the hub")));
    co_return std::nullopt;
  }
  OverlayHost* host = OverlayHost::of(view);
  if (!host) co_return std::nullopt;
  const QString title = dlString(c, QStringLiteral("narrationActionsNarrationVoice"), QStringLiteral("Narration voice"));
  const QVariant chosen = co_await host->showDialog(voicePickerContent(title, packs));
  // A result that is invalid or an empty string counts as no choice, and the stored pack stays as
  // it was.
  if (!chosen.isValid() || chosen.toString().isEmpty()) co_return std::nullopt;
  const QString id = chosen.toString();
  // Stored before returning, so the next startNarration() finds the pack and does not ask again.
  c.read(narrationPackIdProvider).set(id);
  co_return id;
}

// The focused pane's address wins even when a connection id is passed in. Only when that address
// is missing or empty is the hub asked, with a null snapshot if no tree has arrived yet. An empty
// answer is turned into none, so callers need to test only for a value.
std::optional<QString> narrationNode(ProviderContainer& c, const std::optional<QString>& connectionId) {
  const ViewportFocus focus = c.state(currentViewportFocusProvider);
  const std::optional<QString> connection = connectionId ? connectionId : focus.connectionId;
  std::optional<QString> node;
  if (focus.nodeIp && !focus.nodeIp->isEmpty()) {
    node = focus.nodeIp;
  } else if (connection) {
    const auto& snapshot = c.state(hubProvider).treeSnapshot;
    node = c.read(paneKeyResolverProvider).daemonTargetForConnection(*connection, snapshot ? &*snapshot : nullptr);
  }
  if (!node || node->isEmpty()) return std::nullopt;
  return node;
}

// The strings are taken by value so that they live in the coroutine's frame across the awaits;
// references to a caller's temporaries would dangle.
QCoro::Task<void> startNarration(QWidget* viewWidget, ProviderContainer& c, QString ref, QString target,
                                 std::optional<QString> connectionId, std::optional<QString> fingerprint) {
  const QPointer<QWidget> view = viewWidget;
  std::optional<QString> pack = c.state(narrationPackIdProvider).packId;
  // The state may not be filled yet, so the stored choice is loaded before the user is asked.
  if (!pack) pack = c.read(narrationPackIdProvider).ensureLoaded();
  if (!pack) {
    if (!isNarrationViewShown(view)) co_return;
    pack = co_await pickNarrationVoice(view, c);
    if (!pack) co_return;
  }
  // Read after the picker has closed, so the request follows the pane focused now and not the one
  // focused when the action began.
  const ViewportFocus focus = c.state(currentViewportFocusProvider);
  const std::optional<QString> connection = connectionId ? connectionId : focus.connectionId;
  const std::optional<QString> node = narrationNode(c, connection);
  if (!node) {
    narrationToast(view, dlString(c, QStringLiteral("narrationActionsOpenATerminalFirst"),
                         QStringLiteral("Open a terminal first so I have a machine")));
    co_return;
  }
  const LocaleTarget locale = c.read(localeTargetsProvider).primary;
  NarrationSpeakArgs args;
  args.connectionId = connection;
  args.node = *node;
  args.packId = *pack;
  args.target = target;
  args.ref = ref;
  args.language = locale.language;
  args.dialect = locale.dialect;
  args.lat = locale.lat;
  args.lon = locale.lon;
  args.fingerprint = fingerprint;
  NarrationNotifier& narration = c.read(narrationProvider);
  auto pending1 = narration.speak(std::move(args));
  (void)co_await std::move(pending1);
  // Read after the request has ended, so it reflects the outcome. The toast is dropped if the view
  // has gone by then.
  const std::optional<QString> notice = narration.unavailableNotice();
  if (notice && !notice->isEmpty()) narrationToast(view, *notice);
}

}  // namespace wendrake
