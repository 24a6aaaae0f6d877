#pragma once
// The card that introduces plugins working with the shown project: one plugin on its
// own card, two or more on a combined one. It floats over the top right of its
// parent, below what the parent keeps clear at its top (the pane's header), and fades
// and slides in when it first shows.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"

namespace wendrake {

class AnimationController;
class Consumer;
class ProviderContainer;

inline constexpr int kDiscoveryNoticeTop = 8;
inline constexpr int kDiscoveryNoticeSide = 12;
inline constexpr int kDiscoveryNoticeMaxWidth = 440;
inline constexpr int kDiscoveryNoticeNarrowWidth = 600;

class ExtensionDiscoveryNotice : public ScopedView<> {
  Q_OBJECT
 public:
  // `openSettings` opens the extensions settings, on one plugin when given. The notice
  // places itself over `host`, which it follows in size.
  ExtensionDiscoveryNotice(ProviderContainer& container, std::function<void(std::optional<QString>)> openSettings,
                           QWidget* host);

  // The rectangle the card takes in a host of `size` for a card of `preferred` height,
  // below the first `keepOutTop` pixels of the host. Where that would reach into the
  // last `keepClearBottom` pixels (a short terminal's rows), the card moves up over the
  // kept-out top instead, as far as its own margin from the host's top.
  static QRect placement(const QSize& size, int preferredHeight, int keepOutTop = 0, int keepClearBottom = 0);
  int builds() const { return builds_; }

  // The height at the top of the host that the card leaves uncovered, asked at each
  // placement; none: nothing.
  void setKeepOutTop(std::function<int()> keepOutTop);
  // The height at the bottom of the host that the card leaves uncovered while the
  // host is tall enough, asked at each placement; none: nothing.
  void setKeepClearBottom(std::function<int()> keepClearBottom);
  // Called once the user has closed the card or acted on it, so that what lies
  // beneath takes the keyboard back.
  void setOnDismissed(std::function<void()> onDismissed) { onDismissed_ = std::move(onDismissed); }
  // Places the card again, after what it keeps clear changed.
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render(Consumer& consumer) override;
  void dismissed();
  void setEnabledFor(QString pluginId, bool enabled);

  ProviderContainer& container_;
  std::function<void(std::optional<QString>)> openSettings_;
  std::function<int()> keepOutTop_;
  std::function<int()> keepClearBottom_;
  std::function<void()> onDismissed_;
  QWidget* card_ = nullptr;
  AnimationController* enter_;
  QStringList shownIds_;
  int builds_ = 0;
};

}  // namespace wendrake
