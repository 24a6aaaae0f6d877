#pragma once
// The card that introduces plugins working with the shown project: one plugin on its
// own card, two or more on a combined one. It floats over the top right of its
// parent and fades and slides in when it first shows.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

namespace wendrake {

class AnimationController;
class Consumer;
class ProviderContainer;

inline constexpr int kDiscoveryNoticeTop = 8;
inline constexpr int kDiscoveryNoticeSide = 12;
inline constexpr int kDiscoveryNoticeMaxWidth = 440;
inline constexpr int kDiscoveryNoticeNarrowWidth = 600;

class ExtensionDiscoveryNotice : public QWidget {
  Q_OBJECT
 public:
  // `openSettings` opens the extensions settings, on one plugin when given. The notice
  // places itself over `host`, which it follows in size.
  ExtensionDiscoveryNotice(ProviderContainer& container, std::function<void(std::optional<QString>)> openSettings,
                           QWidget* host);

  // The rectangle the card takes in a host of `size` for a card of `preferred` height.
  static QRect placement(const QSize& size, int preferredHeight);
  int builds() const { return builds_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void place();
  void setEnabledFor(QString pluginId, bool enabled);

  ProviderContainer& container_;
  std::function<void(std::optional<QString>)> openSettings_;
  QWidget* card_ = nullptr;
  Consumer* consumer_;
  AnimationController* enter_;
  QStringList shownIds_;
  int builds_ = 0;
};

}  // namespace wendrake
