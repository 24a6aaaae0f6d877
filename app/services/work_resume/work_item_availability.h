#pragma once
// What a conversation offers the user: a live pane to open, a conversation to
// resume, a machine that is offline, or nothing. Enum order is fixed.

#include <cstdint>

#include <QString>

namespace wendrake {

struct ResumeItem;

enum class WorkAvailability : std::uint8_t { live, resumable, offline, noSurface };

// Resumable when the item has an agent and a session id, or a non-empty resume command.
bool workItemCanResume(const ResumeItem& item);
WorkAvailability availabilityFor(const ResumeItem& item, bool machineConnected, bool paneInTree);
WorkAvailability classifyAvailability(bool machineConnected, const QString& liveness, bool paneInTree, bool canResume);

}  // namespace wendrake
