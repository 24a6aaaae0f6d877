#pragma once
// What pane previews, pane switching and the history menu need of subsystems that
// are built later (voice input, scroll anchors, the virtualised surface, the file
// browser, settings, the work graph). Each seam is empty by default and the screen
// then does the neutral thing named beside it; the subsystem that builds the real
// behaviour overrides the provider.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

struct TerminalNavigationSeams {
  // Voice input: true while a dictation records. Empty: never recording.
  std::function<bool()> voiceRecording;
  // Stops the recording and finalises its dictation. Empty: nothing to wait for.
  std::function<QCoro::Task<void>()> stopVoiceRecording;
  // Scroll anchors: whether the pane (attach key connection id + ":" + pane id)
  // follows its tail. Empty: every pane follows its tail.
  std::function<bool(const QString& attachKey)> isPaneAttached;
  // Scroll anchors: attach the view to the bottom for the pane. Empty: the stage
  // scrolls to its bottom after the frame.
  std::function<void(const QString& paneId)> scheduleAttachToBottom;
  // The virtualised scrollback surface forgets its slices for the new pane. Empty:
  // nothing is kept, nothing to clear.
  std::function<void(const std::optional<QString>& paneId)> clearVirtualisedSurface;
  // The file browser of the screen's machine. Empty: "This history item is not
  // available yet".
  std::function<void(QWidget* context, const QString& connectionId)> openFiles;
  // The settings home page. Empty: the same message.
  std::function<void(QWidget* context)> openSettings;
  // The work graph page ("work-graph"). Empty: nothing opens.
  std::function<void(QWidget* context)> openWorkGraph;
};

extern Provider<TerminalNavigationSeams> terminalNavigationSeamsProvider;  // keepAlive

}  // namespace wendrake
