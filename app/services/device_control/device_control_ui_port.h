#pragma once
// What remote device control needs of the window, filled in by the root component
// when it creates the runner: services reach no screen themselves. Every member may
// be left empty; an empty member answers as if the window were not there yet.

#include <functional>
#include <optional>

#include <QImage>
#include <QString>

namespace wendrake {

struct DeviceControlPaneOpen {
  QString connectionId;
  std::optional<QString> sessionName;
  std::optional<int> windowIndex;
  QString paneId;
  QString reason;
};

struct DeviceControlUiPort {
  // The root navigator exists and can take pages.
  std::function<bool()> navigatorReady;
  // Pops the root navigator down to its first page.
  std::function<void()> popToRoot;
  // Opens the pane the one way panes open (on the root navigator).
  std::function<void(const DeviceControlPaneOpen&)> openPane;
  // The whole window's content at pixel ratio 1.0; none when there is no window.
  std::function<std::optional<QImage>()> grabWindow;
  // "install-command" pushes the install-command page; anything else opens the
  // add-computer sheet.
  std::function<void(const QString& which)> openAddMachine;
  // A short notice at the bottom of the window.
  std::function<void(const QString& text)> showSnack;

  // The workspace wall, while one is shown: whether it is mounted, and the text sent
  // to its focused tile, answering that tile's canonical pane key (none: no focused
  // tile or no live connection). Neutral until the wall fills them in.
  std::function<bool()> wallMounted;
  std::function<std::optional<QString>(const QString& text)> wallSendTextToFocused;
};

}  // namespace wendrake
