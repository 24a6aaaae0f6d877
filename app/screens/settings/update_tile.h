#pragma once
// The update row of the about settings: this client updates through the hub, so it
// reads "Up to date (via hub)" whatever the update state says, and does nothing on a tap.

#include <QPointer>

#include "app/components/scoped_view.h"

class QVBoxLayout;

namespace wendrake {

class SettingsBaseRow;

class UpdateTile : public ScopedView<> {
 public:
  explicit UpdateTile(QWidget* parent = nullptr);
  SettingsBaseRow* row() const { return row_; }

 protected:
  void render(Consumer& c) override;

 private:
  QVBoxLayout* layout_;
  QPointer<SettingsBaseRow> row_;
};

}  // namespace wendrake
