#pragma once
// The process-wide bridge to the native core library (wendrake_core), loaded once at
// start-up by absolute path from the program's own folder. Until init has completed
// every call raises NativeCoreNotInitialised; the callers keep their own fallbacks.

#include <memory>
#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

// Raised by a call before init has completed.
struct NativeCoreNotInitialised : std::logic_error {
  NativeCoreNotInitialised() : std::logic_error("Bad state: NativeCoreBridge has not been initialised") {}
};

// Raised when the library is missing or one of its calls reports a failure.
struct NativeCoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class NativeCoreBridge {
 public:
  static NativeCoreBridge& instance();
  ~NativeCoreBridge();

  // The library's file in the program's folder.
  static QString defaultLibraryPath();

  // Loads the library and awaits its start-up hook; raises NativeCoreError when the
  // library cannot be loaded or the hook fails (the bridge then stays uninitialised).
  // Once initialised, later calls complete at once.
  QCoro::Task<void> init();
  bool isInitialised() const;

  // Synchronous calls; each raises NativeCoreNotInitialised before init.
  // The framed message; empty when the library gives nothing.
  QByteArray encodePhoneFrame(const QByteArray& message) const;
  QString rankLexicalJson(const QString& query, const QString& documentsJson) const;
  QString resolveNewPaneDefaultsJson(const QString& requestJson) const;

  // Tests point the bridge at another file and start it over.
  void setLibraryPathForTesting(QString absolutePath);
  void resetForTesting();

 private:
  NativeCoreBridge();
  struct Loaded;
  const Loaded& loaded() const;

  QString libraryPath_;
  std::unique_ptr<Loaded> loaded_;
};

}  // namespace wendrake
