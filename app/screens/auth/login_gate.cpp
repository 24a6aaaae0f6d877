/*
 * Builds the sign-in page and the waiting page shown around it, both under the same brand header.
 * The sign-in page takes its status panel and form from a provider of factories and places them in
 * two slots as the auth state changes. The waiting page keeps its pages in a stack: it starts with
 * a spinner, shows a retry block when a message arrives or the spinner reports a stall, and can
 * put a sign-in page on top.
 */
#include "app/screens/auth/login_gate.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/components/dl_text.h"
#include "app/components/paint_helpers.h"
#include "app/components/progress_spinner.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/account_auth_form.h"
#include "app/screens/settings/account_status_panel.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kBrandTileSize = 64;
constexpr int kBrandTileRadius = 16;
constexpr int kSpinnerSize = 22;
constexpr double kSpinnerStroke = 2.5;
constexpr int kColumnSpacing = 16;
// Colours come from the theme in force when the gate applies it, never from the
// palette at construction (which is the toolkit's until the theme applies).
DLText* makeText(const char* key, const char* fallback, TextStyle style, ColorRole role, const char* objectName,
                 QWidget* parent) {
  // The key is looked up for the shown text and the fallback is given alongside it. The fallback
  // is read as UTF-8 because some texts hold characters such as a long dash, while keys and object
  // names are plain Latin-1.
  auto* label = new ThemedText(QString::fromLatin1(key), QString::fromUtf8(fallback), std::move(style), role, parent,
                               Qt::AlignHCenter);
  label->setObjectName(QString::fromLatin1(objectName));
  return label;
}

// The tinted tile with the terminal symbol.
class BrandTile : public QWidget {
 public:
  explicit BrandTile(QWidget* parent) : QWidget(parent) { setFixedSize(kBrandTileSize, kBrandTileSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read at each paint, so the tile follows the palette once the theme has been applied.
    const QColor primary = palette().color(QPalette::Highlight);
    paintRoundedFill(p, rect(), withOpacity(primary, 0.16), kBrandTileRadius);
    QFont font = AppTheme::jetBrainsMono12Semi().font(p.font());
    // Integer division: 64 / 3 gives a symbol 21 pixels high, which grows with the tile.
    font.setPixelSize(kBrandTileSize / 3);
    p.setFont(font);
    p.setPen(primary);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral(">_"));
  }
};

// The brand header: tile, product name, tagline.
QWidget* brandHeader(QWidget* parent) {
  auto* header = new QWidget(parent);
  auto* column = edgeColumn(header, 12);
  auto* tile = new BrandTile(header);
  tile->setObjectName(QString::fromLatin1(kBrandTileName));
  column->addWidget(tile, 0, Qt::AlignHCenter);
  // The product name is the one text that is never looked up.
  auto* title = new QLabel(QStringLiteral("Wendrake"), header);
  title->setObjectName(QString::fromLatin1(kBrandTitleName));
  title->setFont(AppTheme::spaceGrotesk24Bold().font(title->font()));
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  column->addWidget(makeText("onbTagline", "Continue Claude Code, Codex, and other terminal agents from any device.",
                             AppTheme::spaceGrotesk13(), ColorRole::muted, kBrandTaglineName, header));
  return header;
}

// A centred column at most kAuthGateMaxWidth wide.
QVBoxLayout* centredColumn(QWidget* host) {
  // Puts a layout on the host, so the host must not have one yet. The caller gets the inner column
  // to fill; the outer row only centres it and keeps 24 pixels free on each side.
  auto* outer = new QHBoxLayout(host);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* column = new QWidget(host);
  column->setMaximumWidth(kAuthGateMaxWidth);
  outer->addWidget(column, 1, Qt::AlignHCenter);
  auto* inner = edgeColumn(column, kColumnSpacing);
  return inner;
}

}  // namespace

// Holds factories, not widgets, so each gate makes its own. The widgets come without a parent and
// are taken over by the layout they are added to.
Provider<LoginGateParts> loginGatePartsProvider(
    "loginGatePartsProvider",
    [](Ref&) {
      return LoginGateParts{
          .statusPanel = [](const AuthState& state) -> QWidget* { return new AccountStatusPanel(state); },
          .authForm = []() -> QWidget* { return new AccountAuthForm; },
      };
    },
    Lifetime::keepAlive);

// A revoked session shows the panel whatever the error says. Otherwise the error decides after
// trimming and lowering: "Timeout" shows it, while a blank text or " Account_Required " does not,
// the latter being matched as account_required.
bool loginGateShowsStatusPanel(const AuthState& state) {
  if (state.status == AuthStatus::revoked) return true;
  const QString error = state.error.value_or(QString()).trimmed().toLower();
  return !error.isEmpty() && error != u"account_required";
}

// --- LoginGate ------------------------------------------------------------------

LoginGate::LoginGate(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  auto* outer = edgeColumn(this);
  auto* scroll = edgeScrollArea(this);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  QVBoxLayout* column = centredColumn(content);
  column->addStretch(1);
  column->addWidget(brandHeader(content));

  statusSlot_ = new QWidget(content);
  statusSlot_->setObjectName(QString::fromLatin1(kAccountStatusSlotName));
  statusLayout_ = edgeColumn(statusSlot_);
  // Hidden until render finds a state worth showing, so an empty slot takes no room in the column.
  statusSlot_->hide();
  column->addWidget(statusSlot_);

  formSlot_ = new QWidget(content);
  formSlot_->setObjectName(QString::fromLatin1(kAccountAuthFormSlotName));
  // The returned column is not kept; render reaches it through formSlot_->layout(), which would be
  // null without this call.
  edgeColumn(formSlot_);
  column->addWidget(formSlot_);

  TextStyle note = AppTheme::spaceGrotesk13();
  note.size = 12;
  column->addWidget(makeText("onbSignInEachDevice", "Sign in on each device you'll use with Wendrake.", note,
                             ColorRole::muted, kSignInEachDeviceName, content));
  column->addStretch(1);
  // Bound last because render uses both slots and their layouts without null checks.
  bindScope();
}

LoginGate::~LoginGate() = default;

void LoginGate::render(Consumer& c) {
  const AuthState state = c.watch(authProvider);
  const ThemeData& theme = c.watch(appThemeProvider);
  const LoginGateParts parts = c.read(loginGatePartsProvider);
  // The form is made on the first render and then left alone, so a later change of auth state does
  // not throw away what the user has typed. The flag is set before the factory is called, so a
  // missing form is not asked for again.
  if (!formBuilt_) {
    formBuilt_ = true;
    if (parts.authForm) {
      if (QWidget* form = parts.authForm()) formSlot_->layout()->addWidget(form);
    }
  }
  const bool show = loginGateShowsStatusPanel(state);
  // The panel is replaced only when the state differs from the one it was built for, so a render
  // caused by the theme keeps the panel in place. An empty shownState_ differs from any state,
  // which covers the first showing.
  if (show && shownState_ != state) {
    delete statusPanel_;
    if (parts.statusPanel) statusPanel_ = parts.statusPanel(state);
    if (statusPanel_) statusLayout_->addWidget(statusPanel_);
    shownState_ = state;
  }
  // Forgetting the state makes the next showing build a fresh panel, even if the same error comes
  // back.
  if (!show) shownState_.reset();
  statusSlot_->setVisible(show);
  // Runs after the form and panel are in the tree, so widgets added in this render get the theme
  // too.
  applyThemeToTree(this, theme);
}

// --- AuthGateLoading ------------------------------------------------------------

AuthGateLoading::AuthGateLoading(std::optional<QString> message, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
  // The first page added becomes the current one, so the waiting page shows until showSignIn
  // switches away from it.
  pages_ = new QStackedLayout(this);
  auto* loading = new QWidget(this);
  QVBoxLayout* column = centredColumn(loading);
  column->addStretch(1);
  column->addWidget(brandHeader(loading));
  auto* spinner = new ProgressSpinner(kSpinnerSize, kSpinnerStroke, loading);
  spinner->setObjectName(QString::fromLatin1(kAuthGateSpinnerName));
  // A wait that has gone on this long will not end by itself soon: say so, and offer
  // the sign-in form as the way out.
  spinner->onStalled = [this] {
    stalled_ = true;
    applyMessage();
  };
  column->addWidget(spinner, 0, Qt::AlignHCenter);

  // Holds both reason lines, the reassurance and the button. applyMessage shows or hides it as a
  // whole and picks which reason line is seen.
  retryBlock_ = new QWidget(loading);
  auto* retry = edgeColumn(retryBlock_, 8);
  unreachableLine_ = makeText("onbWendrakeUnreachableRetrying", "Wendrake can't be reached — retrying.",
                              AppTheme::spaceGrotesk13(), ColorRole::text, kUnreachableLineName, retryBlock_);
  retry->addWidget(unreachableLine_);
  slowLine_ = makeText("onbSignInTakingLong", "Signing in is taking longer than it should.", AppTheme::spaceGrotesk13(),
                       ColorRole::text, kSignInSlowLineName, retryBlock_);
  retry->addWidget(slowLine_);
  TextStyle small = AppTheme::spaceGrotesk13();
  small.size = 12;
  retry->addWidget(makeText("onbStillSignedInResumes", "You're still signed in; this resumes on its own.", small,
                            ColorRole::muted, kStillSignedInLineName, retryBlock_));
  auto* button = new QPushButton(retryBlock_);
  button->setObjectName(QString::fromLatin1(kSignInInsteadName));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  auto* buttonText = new DLText(QStringLiteral("onbSignInInstead"),
                                {.fallback = QStringLiteral("Sign in instead"), .alignment = Qt::AlignCenter}, button);
  // The label covers the button, so it must let mouse events through or a click on the words would
  // not reach the button.
  buttonText->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* buttonLayout = new QVBoxLayout(button);
  buttonLayout->setContentsMargins(12, 6, 12, 6);
  buttonLayout->addWidget(buttonText);
  // Adds the layout's margins to the text size: 12 + 12 across and 6 + 6 down, so a text of 100 by
  // 18 needs a button of 124 by 30.
  button->setMinimumSize(buttonText->sizeHint() + QSize(24, 12));
  connect(button, &QPushButton::clicked, this, [this] { showSignIn(); });
  retry->addWidget(button, 0, Qt::AlignHCenter);
  column->addWidget(retryBlock_);
  column->addStretch(1);

  pages_->addWidget(loading);
  // Sets the first visibility; without it both reason lines would show at once before anything has
  // gone wrong.
  applyMessage();
}

AuthGateLoading::~AuthGateLoading() = default;

// No message, or one of blanks only, takes the unreachable line away again. The message text
// itself is not displayed; it only decides which line is.
void AuthGateLoading::setMessage(std::optional<QString> message) {
  message_ = std::move(message);
  applyMessage();
}

// Being unreachable wins over being slow, so at most one reason line shows. If the message clears
// after a stall, the slow line takes its place and the block stays open.
void AuthGateLoading::applyMessage() {
  const bool unreachable = message_ && !message_->trimmed().isEmpty();
  unreachableLine_->setVisible(unreachable);
  slowLine_->setVisible(!unreachable && stalled_);
  retryBlock_->setVisible(unreachable || stalled_);
}

void AuthGateLoading::showSignIn() {
  // Further clicks are ignored, so one sign-in page at most is ever added to the stack.
  if (showSignIn_) return;
  showSignIn_ = true;
  // The waiting page stays in the stack behind the gate, so setMessage can still update its labels
  // after the switch.
  auto* gate = new LoginGate(this);
  pages_->addWidget(gate);
  pages_->setCurrentWidget(gate);
}

}  // namespace wendrake
