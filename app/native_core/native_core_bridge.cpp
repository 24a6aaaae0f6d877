/*
 * Loads the native core library at run time and wraps its C entry points in Qt types. init() must
 * have finished before the other calls, which reach the library through loaded() and throw until
 * then. Each call copies the buffer the library returns, gives it back through the library's own
 * release function and only then checks the status, so a failed call does not leak its output.
 */
#include "app/native_core/native_core_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "runtime/async/completer.h"
#include "wendrake_core/include/wendrake_core.h"

namespace wendrake {

namespace {

using CoreInitFn = int (*)();
using CoreEncodeFn = int (*)(const uint8_t*, size_t, uint8_t**, size_t*);
using CoreRankFn = int (*)(const char*, const char*, char**);
using CoreDefaultsFn = int (*)(const char*, char**);
using CoreFreeFn = void (*)(void*);

QString nativeCoreFileName() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("libwendrake_core.dylib");
#elif defined(Q_OS_WIN)
  return QStringLiteral("wendrake_core.dll");
#else
  return QStringLiteral("libwendrake_core.so");
#endif
}

}  // namespace

// The open library and its resolved entry points, kept together because the pointers are valid
// only while the library stays loaded.
struct NativeCoreBridge::Loaded {
  QLibrary library;
  CoreInitFn initApp = nullptr;
  CoreEncodeFn encode = nullptr;
  CoreRankFn rank = nullptr;
  CoreDefaultsFn defaults = nullptr;
  CoreFreeFn release = nullptr;
  bool initialised = false;

  // Takes ownership of a text the library allocated. It must go back through release, as the
  // library may use a different allocator from this program. Null gives a null string and is not
  // released.
  QString takeText(char* text) const {
    QString out = text ? QString::fromUtf8(text) : QString();
    if (text) release(text);
    return out;
  }
};

NativeCoreBridge& NativeCoreBridge::instance() {
  static NativeCoreBridge bridge;
  return bridge;
}

NativeCoreBridge::NativeCoreBridge() = default;
// Defaulted here, where Loaded is a complete type, because deleting the held object needs its
// definition.
NativeCoreBridge::~NativeCoreBridge() = default;

QString NativeCoreBridge::defaultLibraryPath() {
  const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  return QDir(folder).absoluteFilePath(nativeCoreFileName());
}

QCoro::Task<void> NativeCoreBridge::init() {
  // Once initialised, further calls return at once, so the start-up hook is not run again.
  if (isInitialised()) co_return;
  const QString path = libraryPath_.isEmpty() ? defaultLibraryPath() : libraryPath_;
  // Only an absolute path: a bare name would let the loader search the current
  // folder and the library path for a file of that name.
  if (!QFileInfo(path).isAbsolute() || !QFileInfo::exists(path)) {
    throw NativeCoreError("native core library not found at " + path.toStdString());
  }
  // Filled as a local and stored only at the end: a throw on the way leaves the bridge
  // uninitialised, and init() can be called again.
  auto loaded = std::make_unique<Loaded>();
  loaded->library.setFileName(path);
  if (!loaded->library.load()) throw NativeCoreError(loaded->library.errorString().toStdString());
  loaded->initApp = reinterpret_cast<CoreInitFn>(loaded->library.resolve("wendrake_core_init_app"));
  loaded->encode = reinterpret_cast<CoreEncodeFn>(loaded->library.resolve("wendrake_core_encode_phone_frame"));
  loaded->rank = reinterpret_cast<CoreRankFn>(loaded->library.resolve("wendrake_core_rank_lexical_json"));
  loaded->defaults =
      reinterpret_cast<CoreDefaultsFn>(loaded->library.resolve("wendrake_core_resolve_new_pane_defaults_json"));
  loaded->release = reinterpret_cast<CoreFreeFn>(loaded->library.resolve("wendrake_core_free"));
  // All five are required up front, so the calls below can use the pointers without null checks.
  if (!loaded->initApp || !loaded->encode || !loaded->rank || !loaded->defaults || !loaded->release) {
    throw NativeCoreError("native core library lacks an entry point");
  }
  // The hook is asynchronous to its callers: its result is taken up on a later turn.
  Completer<int> hook;
  // The hook itself runs here, on the calling thread, and blocks it until it returns; only the
  // status goes through the future.
  hook.complete(loaded->initApp());
  const int status = co_await hook.future();
  if (status != 0) throw NativeCoreError("native core start-up hook failed with status " + std::to_string(status));
  loaded->initialised = true;
  loaded_ = std::move(loaded);
}

bool NativeCoreBridge::isInitialised() const { return loaded_ && loaded_->initialised; }

// The gate for each call into the library: it turns use before init() into an exception instead of
// a null dereference.
const NativeCoreBridge::Loaded& NativeCoreBridge::loaded() const {
  if (!isInitialised()) throw NativeCoreNotInitialised();
  return *loaded_;
}

QByteArray NativeCoreBridge::encodePhoneFrame(const QByteArray& message) const {
  const Loaded& core = loaded();
  uint8_t* out = nullptr;
  size_t outLen = 0;
  // Input and output travel with explicit lengths, so a message may contain zero bytes.
  const int status = core.encode(reinterpret_cast<const uint8_t*>(message.constData()),
                                 static_cast<size_t>(message.size()), &out, &outLen);
  QByteArray framed = out ? QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outLen)) : QByteArray();
  if (out) core.release(out);
  if (status != 0) throw NativeCoreError("encodePhoneFrame failed with status " + std::to_string(status));
  return framed;
}

QString NativeCoreBridge::rankLexicalJson(const QString& query, const QString& documentsJson) const {
  const Loaded& core = loaded();
  char* out = nullptr;
  // Named locals keep the UTF-8 bytes alive during the call. The library gets no length, so the
  // text ends at the first zero byte.
  const QByteArray q = query.toUtf8();
  const QByteArray docs = documentsJson.toUtf8();
  const int status = core.rank(q.constData(), docs.constData(), &out);
  QString text = core.takeText(out);
  if (status != 0) throw NativeCoreError("rankLexicalJson failed with status " + std::to_string(status));
  return text;
}

QString NativeCoreBridge::resolveNewPaneDefaultsJson(const QString& requestJson) const {
  const Loaded& core = loaded();
  char* out = nullptr;
  const QByteArray request = requestJson.toUtf8();
  const int status = core.defaults(request.constData(), &out);
  // Taken before the status check, so text returned along with an error is released too.
  QString text = core.takeText(out);
  if (status != 0) throw NativeCoreError("resolveNewPaneDefaultsJson failed with status " + std::to_string(status));
  return text;
}

// Read only by an init() that really loads; a bridge already initialised keeps its library until
// resetForTesting().
void NativeCoreBridge::setLibraryPathForTesting(QString absolutePath) { libraryPath_ = std::move(absolutePath); }

void NativeCoreBridge::resetForTesting() {
  // Drops the entry points, but destroying a QLibrary does not unload the file. The next init()
  // resolves them anew and runs the start-up hook again.
  loaded_.reset();
  libraryPath_.clear();
}

}  // namespace wendrake
