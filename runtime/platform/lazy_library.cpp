#include "runtime/platform/lazy_library.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "runtime/core/log.h"

namespace wendrake {

LazyLibrary::LazyLibrary(QString baseName) : baseName_(std::move(baseName)) {}

QString LazyLibrary::libraryFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&LazyLibrary::libraryFolder), &info) != 0 && info.dli_fname) {
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
  }
  return QCoreApplication::applicationDirPath();
}

QString LazyLibrary::filePath() const {
  return libraryFolder() + QStringLiteral("/lib") + baseName_ + QStringLiteral(".so");
}

bool LazyLibrary::present() const { return QFileInfo::exists(filePath()); }

void* LazyLibrary::resolve(const char* symbol) {
  if (!tried_) {
    tried_ = true;
    const QString path = filePath();
    if (QFileInfo::exists(path)) {
      // Never unloaded: widgets and objects it made live on after the call.
      handle_ = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
      if (!handle_) {
        consoleLog(u"lazy", QStringLiteral("cannot load %1: %2").arg(path, QString::fromLocal8Bit(::dlerror())),
                   LogLevel::error);
      }
    }
    loaded_ = handle_ != nullptr;
  }
  return handle_ ? ::dlsym(handle_, symbol) : nullptr;
}

bool processHasLibraryMapped(const QString& fragment) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  const QByteArray needle = fragment.toLocal8Bit();
  return maps.readAll().contains(needle);
}

}  // namespace wendrake
