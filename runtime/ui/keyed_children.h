#pragma once
// Keyed child reuse: a rebuilt list keeps the widget of every key that survives
// (with its live state), creates widgets for new keys, destroys those of vanished
// keys and puts them all in the order given: their order in a box layout, or, for
// children placed by hand, their stacking order (later keys on top).

#include <functional>
#include <unordered_map>
#include <vector>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QWidget;

namespace wendrake {

class KeyedChildren {
 public:
  using Create = std::function<QWidget*(const QString& key)>;
  using Update = std::function<void(QWidget* widget, const QString& key)>;

  // The widgets go into `layout`, whose parent widget owns them.
  explicit KeyedChildren(QBoxLayout* layout);
  // Children of `parent` that the caller positions itself; `create` parents them.
  explicit KeyedChildren(QWidget* parent);
  ~KeyedChildren();

  // Duplicate keys after the first are ignored. `update` runs for every kept and
  // every new widget, after creation.
  void rebuild(const QStringList& keys, const Create& create, const Update& update = {});
  QWidget* widgetFor(const QString& key) const;
  QStringList keys() const { return order_; }

 private:
  QBoxLayout* layout_ = nullptr;
  QWidget* parent_ = nullptr;
  QHash<QString, QPointer<QWidget>> widgets_;
  QStringList order_;
};

}  // namespace wendrake
