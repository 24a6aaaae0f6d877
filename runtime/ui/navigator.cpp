#include "runtime/ui/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QToolTip>
#include <algorithm>

#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

Navigator::Navigator(QWidget* root, const QString& rootName, QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)) {
  stack_->setContentsMargins(0, 0, 0, 0);
  addEntry(root, rootName);
  settle();
}

Navigator::~Navigator() {
  // Their destroyed() must not reach a navigator whose members are gone, and no
  // awaiter may be left waiting. The root dies with this widget; a pushed page's
  // awaiter resumes on a later turn and may still read the page, so the page leaves
  // this widget's children and goes once its result was delivered, as on a pop.
  auto entries = std::move(entries_);
  entries_.clear();
  // Taking the shown page out makes the layout show another one, and showing polishes
  // it: pages that build themselves on polish would build inside a window that is
  // going away. With the root out of the layout first, the last page leaves nothing
  // to show (the root stays a child and dies with this widget).
  if (entries.size() > 1 && entries[0].page) stack_->removeWidget(entries[0].page);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    disconnect(entry.destroyedConnection);
    const QPointer<QWidget> page = entry.page;
    if (i == 0 || !page) {
      entry.result.complete(QVariant());
      continue;
    }
    stack_->removeWidget(page);
    page->hide();
    page->setParent(nullptr);
    const auto future = entry.result.future();
    entry.result.complete(QVariant());
    future.whenComplete([page] {
      if (page) page->deleteLater();
    });
  }
}

Navigator::Entry* Navigator::entryFor(const QWidget* page) {
  if (!page) return nullptr;
  auto it = std::find_if(entries_.begin(), entries_.end(), [page](const Entry& e) { return e.key == page; });
  return it == entries_.end() ? nullptr : &*it;
}

Future<QVariant> Navigator::addEntry(QWidget* page, const QString& name) {
  Entry entry;
  entry.page = page;
  entry.key = page;
  entry.name = name;
  auto future = entry.result.future();
  if (!page) {
    entry.result.complete(QVariant());
    return future;
  }
  entry.destroyedConnection =
      connect(page, &QObject::destroyed, this, [this, key = entry.key] { pageDestroyed(key); });
  stack_->addWidget(page);
  entries_.push_back(std::move(entry));
  return future;
}

Future<QVariant> Navigator::push(QWidget* page, const QString& name) {
  if (!WENDRAKE_CHECK(!entryFor(page))) {
    Completer<QVariant> refused;
    refused.complete(QVariant());
    return refused.future();
  }
  auto future = addEntry(page, name);
  settle();
  return future;
}

bool Navigator::pop(QVariant result) {
  if (entries_.size() <= 1) return false;
  Entry top = std::move(entries_.back());
  entries_.pop_back();
  release(std::move(top), std::move(result));
  settle();
  return true;
}

QCoro::Task<bool> Navigator::maybePop(QVariant result) {
  if (entries_.size() <= 1) co_return false;
  Entry& top = entries_.back();
  if (top.guardRunning) co_return false;
  if (top.guard) {
    const QPointer<QWidget> page = top.page;
    const QPointer<Navigator> self(this);
    // A copy, so the guard's closure outlives its task even if the page goes meanwhile.
    const PopGuard guard = top.guard;
    top.guardRunning = true;
    bool allowed = false;
    try {
      allowed = co_await guard();
    } catch (...) {
      if (self)
        if (Entry* e = entryFor(page)) e->guardRunning = false;
      throw;
    }
    if (!self) co_return false;
    Entry* entry = entryFor(page);
    if (!entry) co_return false;
    entry->guardRunning = false;
    if (!allowed || !isCurrent(page)) co_return false;
  }
  co_return pop(std::move(result));
}

void Navigator::popUntilFirst() {
  if (entries_.size() <= 1) return;
  while (entries_.size() > 1) {
    Entry top = std::move(entries_.back());
    entries_.pop_back();
    release(std::move(top), QVariant());
  }
  settle();
}

Future<QVariant> Navigator::replace(QWidget* page, const QString& name, QVariant resultForReplaced) {
  if (entries_.size() <= 1 || entryFor(page)) return push(page, name);
  Entry top = std::move(entries_.back());
  entries_.pop_back();
  auto future = addEntry(page, name);
  release(std::move(top), std::move(resultForReplaced));
  settle();
  return future;
}

void Navigator::setPopGuard(QWidget* page, PopGuard guard) {
  if (Entry* entry = entryFor(page)) entry->guard = std::move(guard);
}

void Navigator::release(Entry entry, QVariant result) {
  disconnect(entry.destroyedConnection);
  const QPointer<QWidget> page = entry.page;
  if (page) {
    stack_->removeWidget(page);
    page->hide();
  }
  const auto future = entry.result.future();
  entry.result.complete(std::move(result));
  // Queued behind the awaiters' resumption, so they may still look at the page.
  future.whenComplete([page] {
    if (page) page->deleteLater();
  });
}

void Navigator::pageDestroyed(const QObject* key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return;
  if (it == entries_.begin()) {
    // The root stays a permanent slot even when its widget is gone.
    it->page = nullptr;
    return;
  }
  Entry entry = std::move(*it);
  entries_.erase(it);
  entry.result.complete(QVariant());
  // The dying page is still in the layout until its destruction finishes.
  QMetaObject::invokeMethod(
      this, [this] { settle(); }, Qt::QueuedConnection);
}

void Navigator::settle() {
  QWidget* top = currentPage();
  if (top && stack_->indexOf(top) >= 0) stack_->setCurrentWidget(top);
  if (announced_ == top) return;
  announced_ = top;
  // A tip raised over the page that went would stay over the one that came.
  QToolTip::hideText();
  // The page that had the keyboard may be gone: the keys then come here, so the
  // back key still works on a page that takes no focus of its own.
  // So do keys held by a widget outside the page in front (the page that went may
  // have handed them on to one, or a sheet that closed with it): Escape then leaves
  // this page too.
  QWidget* focused = window() ? window()->focusWidget() : nullptr;
  const OverlayHost* overlays = OverlayHost::of(this);
  const bool inOverlay = focused && overlays && overlays->isVisible() && overlays->isAncestorOf(focused);
  if (!focused || !focused->isVisible() || (top && !top->isAncestorOf(focused) && !inOverlay)) {
    setFocus(Qt::OtherFocusReason);
  }
  emit currentChanged(currentName());
}

void Navigator::back() {
  if (entries_.size() <= 1) {
    if (onBackAtRoot) onBackAtRoot();
    return;
  }
  spawn([](QPointer<Navigator> self) -> QCoro::Task<void> {
    if (!self) co_return;
    auto popping = self->maybePop();
    (void)co_await std::move(popping);
  }(this), "navigator.back");
}

void Navigator::keyPressEvent(QKeyEvent* event) {
  const bool altLeft = event->key() == Qt::Key_Left &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
  // Escape leaves a pushed page the way its back control does; at the root it is the
  // page's own (a root has nowhere to go back to).
  const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && depth() > 1;
  if (altLeft || escape || event->key() == Qt::Key_Back) {
    event->accept();
    back();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Navigator::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::BackButton) {
    event->accept();
    back();
    return;
  }
  QWidget::mousePressEvent(event);
}

bool Navigator::isCurrent(const QWidget* page) const {
  return page && !entries_.empty() && entries_.back().key == page && entries_.back().page;
}

QWidget* Navigator::currentPage() const { return entries_.empty() ? nullptr : entries_.back().page.data(); }

QString Navigator::currentName() const { return entries_.empty() ? QString() : entries_.back().name; }

QStringList Navigator::names() const {
  QStringList out;
  out.reserve(static_cast<qsizetype>(entries_.size()));
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

int Navigator::depth() const { return static_cast<int>(entries_.size()); }

Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<const Navigator*>(w)) return const_cast<Navigator*>(navigator);
  }
  return nullptr;
}

}  // namespace wendrake
