#pragma once
// A page stack inside a window. The root page given at construction is permanent;
// every pushed page hands its result to whoever awaits push(), on a later turn, and
// is deleted once that result is delivered. Pages are referred to by name for route
// restore and telemetry. A page destroyed by someone else leaves the stack and its
// awaiter gets an empty result.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

#include "runtime/async/completer.h"

class QStackedLayout;

namespace wendrake {

class Navigator : public QWidget {
  Q_OBJECT

 public:
  // Decides whether the page may leave: false refuses, and it may await first (a
  // confirmation dialog). The function object stays alive while its task runs.
  using PopGuard = std::function<QCoro::Task<bool>()>;

  Navigator(QWidget* root, const QString& rootName, QWidget* parent = nullptr);
  ~Navigator() override;

  // Shows `page` on top and takes ownership of it. The future completes with the
  // value given to pop(), or empty when the page leaves any other way.
  Future<QVariant> push(QWidget* page, const QString& name);
  // Pops the top page regardless of its guard; false at the root.
  bool pop(QVariant result = {});
  // Pops the top page if its guard allows; false at the root, on refusal, or when the
  // stack changed while the guard was deciding.
  QCoro::Task<bool> maybePop(QVariant result = {});
  // Pops every page above the root; each awaiter gets an empty result.
  void popUntilFirst();
  // Puts `page` in place of the top page, whose awaiter gets `resultForReplaced`.
  // At the root nothing can be replaced, so the page is pushed.
  Future<QVariant> replace(QWidget* page, const QString& name, QVariant resultForReplaced = {});

  // A page on the stack may have one guard; an empty function removes it.
  void setPopGuard(QWidget* page, PopGuard guard);

  bool isCurrent(const QWidget* page) const;
  QWidget* currentPage() const;
  QString currentName() const;
  // Bottom to top, the root first.
  QStringList names() const;
  // Pages on the stack, the root included.
  int depth() const;

  // The nearest navigator at or above `widget`, or null.
  static Navigator* of(const QWidget* widget);

  // Back, however the user asks for it (Alt+Left or, above the root, Escape that no
  // page took, the mouse's back button, a page's back control): pops the top page when its guard allows;
  // at the root it runs `onBackAtRoot`, where the page left last may open again.
  void back();
  std::function<void()> onBackAtRoot;

 signals:
  // The top page changed; `name` is the new top page's name.
  void currentChanged(const QString& name);

 protected:
  // Keys and back-button presses that the page under the pointer or the focus did
  // not take come here.
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> page;
    // Identity only, never dereferenced: it still names the page while it is destroyed.
    const QObject* key = nullptr;
    QString name;
    Completer<QVariant> result;
    PopGuard guard;
    QMetaObject::Connection destroyedConnection;
    bool guardRunning = false;
  };

  Entry* entryFor(const QWidget* page);
  Future<QVariant> addEntry(QWidget* page, const QString& name);
  // Delivers the result of an entry already taken off the stack; the page goes after.
  void release(Entry entry, QVariant result);
  void pageDestroyed(const QObject* key);
  // Shows the top page and tells listeners when it changed. The one place the visible
  // page switches, so a transition can be put in later.
  void settle();

  QStackedLayout* stack_;
  std::vector<Entry> entries_;
  QPointer<QWidget> announced_;
};

}  // namespace wendrake
