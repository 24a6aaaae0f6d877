#pragma once
// The account status card: where the session stands, from one AuthState alone.
// A pure view with no actions; only the texts and the theme are read from the scope.

#include "app/components/scoped_view.h"
#include "app/services/auth/auth_state.h"
#include "app/components/glyph.h"
#include "app/components/themed.h"

namespace wendrake {

class ListRow;
class ProviderContainer;

struct AccountStatusLook {
  Glyph glyph;
  QString title;
  QString subtitle;
  ColorRole role;
};

// The icon, texts and colour for a state; texts through `container` when given.
AccountStatusLook accountStatusLook(const AuthState& state, ProviderContainer* container = nullptr);

class AccountStatusPanel : public ScopedView<> {
 public:
  explicit AccountStatusPanel(AuthState state, QWidget* parent = nullptr);
  const AuthState& state() const { return state_; }
  ListRow* row() const { return row_; }

 protected:
  void render(Consumer& c) override;

 private:
  AuthState state_;
  ListRow* row_;
};

}  // namespace wendrake
