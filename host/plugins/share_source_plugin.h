#pragma once
// The desktop's sources of shares into the app, on the share channel: the files and
// texts named on the command line (`--share <path>`, `--share-text <text>`) answer
// "getInitialShare", and files or text dropped onto the window are told to the app
// as "onShareIntent" on the share events channel. "stageSharedItem" is not served:
// every desktop item is a local file already.

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace wendrake {

class Messenger;

inline constexpr char kShareChannelName[] = "io.vornix.wendrake/share";
inline constexpr char kShareEventsChannelName[] = "io.vornix.wendrake/share/events";

// What the command line asks to share: existing files (absolute paths) and texts,
// in their order.
struct CommandLineShare {
  QStringList files;
  QStringList texts;
  bool isEmpty() const { return files.isEmpty() && texts.isEmpty(); }
};
CommandLineShare commandLineShareArguments(const QStringList& arguments);

class DesktopShareSource {
 public:
  DesktopShareSource(Messenger& messenger, CommandLineShare initial);
  ~DesktopShareSource();
  DesktopShareSource(const DesktopShareSource&) = delete;
  DesktopShareSource& operator=(const DesktopShareSource&) = delete;

  // Whether a drag carries something this source shares (local files or text).
  static bool accepts(const QMimeData& mime);
  // Tells the app of a drop; false when it carried nothing to share.
  bool shareDropped(const QMimeData& mime);

 private:
  Messenger& messenger_;
  std::shared_ptr<const CommandLineShare> initial_;
};

}  // namespace wendrake
