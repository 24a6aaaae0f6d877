#pragma once
// The two user actions between the screens and narration: narrate something for a
// target (gathering the voice pack, the machine and the language), and choose a
// voice pack from those the hub offers. The view is where messages and the picker
// appear; once it is gone, neither shows anything.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"

class QWidget;

namespace wendrake {

class ProviderContainer;

// Completes when the narration request has ended. Opens the voice picker when no
// pack is chosen; without a machine says "Open a terminal first so I have a machine".
QCoro::Task<void> startNarration(QWidget* view, ProviderContainer& container, QString ref, QString target,
                                 std::optional<QString> connectionId = std::nullopt,
                                 std::optional<QString> fingerprint = std::nullopt);
// The machine narration speaks from: the focused pane's node address, else the hub's
// daemon target of `connectionId` (the focused pane's connection when none; a machine
// reached through the hub has no address of its own); none without either.
std::optional<QString> narrationNode(ProviderContainer& container, const std::optional<QString>& connectionId);
// The chosen pack id (stored), or none when there are no packs or the picker was
// dismissed.
QCoro::Task<std::optional<QString>> pickNarrationVoice(QWidget* view, ProviderContainer& container);

inline constexpr Millis kNarrationMessageDuration{4'000};

}  // namespace wendrake
