#pragma once
// Thumbnails of a machine's image files for the image strip; the app's cache
// (DaemonTerminalThumbnailCache) fetches them through the file service.

#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

class DaemonFileService;

struct TerminalThumbnail {
  enum class Status { unavailable, loading, ready };
  Status status = Status::unavailable;
  QByteArray bytes;  // the encoded picture when ready
  bool operator==(const TerminalThumbnail&) const = default;
};

class TerminalThumbnailCache : public QObject {
  Q_OBJECT

 public:
  ~TerminalThumbnailCache() override = default;
  // May start a fetch; emits changed() when a thumbnail's status moves.
  virtual TerminalThumbnail thumbnailFor(const QString& connectionId, const std::shared_ptr<DaemonFileService>& files,
                                         const QString& path) = 0;

 signals:
  void changed();
};

extern Provider<std::shared_ptr<TerminalThumbnailCache>> terminalThumbnailCacheProvider;  // keepAlive

}  // namespace wendrake
