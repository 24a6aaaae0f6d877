#pragma once
// The Activity tab's "Recovery" section: a row that opens the past project layouts.
// The activity screen takes the row over when it comes.

#include "app/screens/settings/scoped_view.h"

namespace wendrake {

inline constexpr const char* kActivityPastLayoutsRowName = "activityPastLayoutsRow";

class ActivityRecoverySection : public ScopedView {
 public:
  explicit ActivityRecoverySection(QWidget* parent = nullptr);

 protected:
  void render(Consumer&) override {}
};

}  // namespace wendrake
