#pragma once
// A library of the program's own that is loaded the first time a screen needs it,
// not at start: the browser engine and the PDF and media back ends cost tens of
// megabytes of pages that most sessions never touch. It is looked for beside the
// program's own libraries; once loaded it stays loaded for the life of the process.

#include <QString>

namespace wendrake {

class LazyLibrary {
 public:
  // `baseName` without prefix or suffix ("wendrake_web_engine").
  explicit LazyLibrary(QString baseName);

  // Whether the library's file is there; does not load it.
  bool present() const;
  // The symbol, loading the library on first use; null when the file is missing,
  // does not load (the reason goes to the log, once) or lacks the symbol.
  void* resolve(const char* symbol);
  bool loaded() const { return loaded_; }
  QString filePath() const;

  // The folder the program's own libraries are in.
  static QString libraryFolder();

 private:
  QString baseName_;
  bool tried_ = false;
  bool loaded_ = false;
  void* handle_ = nullptr;
};

// Whether a library whose file name contains `fragment` is mapped into this process.
bool processHasLibraryMapped(const QString& fragment);

}  // namespace wendrake
