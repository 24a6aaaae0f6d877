/*
 * Builds a page of shell commands to copy, from the install lines through sign-in and everyday use
 * to the line for agents, with a button for the full reference at the end. buildBody makes the
 * widgets from constants and localized texts, and each command box keeps its own copy of its text.
 * A tap hands that text to _copy, which fills the clipboard and shows the snack bar. The same box
 * type also serves as a plain frame when it is given no callback.
 */
#include "app/screens/settings/cli_info_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/open_link.h"
#include "app/components/paint_helpers.h"
#include "app/components/tappable.h"
#include "app/components/themed.h"
#include "app/services/device/url_launcher.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kCliBoxRadius = 8;

// Size and weight are set on the body text role and then only the family is replaced. Colour is
// not part of this choice: each label made with this style names its ColorRole separately.
TextStyle cliMono(double size, bool bold = false) {
  TextStyle s = sizedRole(AppTheme::dark().text.bodyMedium, size, bold);
  s.family = QStringLiteral("JetBrains Mono");
  return s;
}

// A rounded, lightly filled box that runs `onTap` when clicked.
class CliTapBox : public Tappable<QWidget>, public Themed {
 public:
  // An empty `tap` makes a plain frame with the arrow cursor. `filled` decides whether the card
  // colour and the border line are drawn.
  CliTapBox(std::function<void()> tap, bool filled) : filled_(filled) {
    onTap = std::move(tap);
    // Tests the member, since `tap` has already been moved from.
    setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Has Qt repaint the box when the pointer enters or leaves; paintEvent reads underMouse() only
    // while painting, so the tint would otherwise lag behind.
    setAttribute(Qt::WA_Hover);
  }
  // Only stores the colours and asks for a repaint; paintEvent picks them up, so a theme change
  // needs no new widget.
  void applyTheme(const ThemeData& theme) override {
    fill_ = theme.card.color;
    border_ = theme.divider.color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor fill = filled_ ? fill_ : QColor(Qt::transparent);
    // A factor of 115 multiplies the colour's brightness by 1.15, so a value of 100 becomes 115. A
    // box without a callback keeps its fill under the pointer.
    if (underMouse() && onTap) fill = fill.lighter(115);
    paintHairlineBox(p, rect(), filled_ ? border_ : kNoLine, fill, kCliBoxRadius);
  }

 private:
  bool filled_;
  QColor fill_, border_;
};

}  // namespace

// `site` is joined as it stands, so it must carry its scheme and have no trailing slash, or the
// path would start with two. The -f flag keeps curl from piping an HTTP error page into the shell.
QString cliStandaloneInstall(const QString& site) { return QStringLiteral("curl -fsSL ") + site + QStringLiteral("/cli.sh | sh"); }
QString cliBundleInstall(const QString& site) { return QStringLiteral("curl -fsSL ") + site + QStringLiteral("/install.sh | bash"); }

QString cliPairingPage(const QString& site) {
  // A full address gives its host alone, without scheme, port or path. A bare host name parses as
  // a path with an empty host, so the text itself is used and the result is the same.
  const QUrl url(site);
  return (url.host().isEmpty() ? site : url.host()) + QStringLiteral("/pair");
}

CliInfoScreen::CliInfoScreen(QWidget* parent) : RebuildingSettingsPage(QStringLiteral("cliInfoScreen"), parent) { bindScope(); }

CliInfoScreen::~CliInfoScreen() = default;

QString CliInfoScreen::pageTitle(Consumer& c) { return pageText(c, "cliInfoTitle", "Wendrake CLI"); }

void CliInfoScreen::_copy(const QString& text) {
  if (QClipboard* board = QGuiApplication::clipboard()) board->setText(text);
  showPageSnack(pageOverlayHost(this), QStringLiteral("Copied: ") + text, kCopiedSnackDuration);
}

void CliInfoScreen::_openReference() {
  Consumer* c = consumer();
  // Without a consumer there is no scope to read the launcher from, so the click does nothing.
  if (!c) return;
  const std::shared_ptr<UrlLauncher> launcher = c->read(urlLauncherProvider);
  (void)openLinkOrOfferCopy(this, launcher.get(), QString::fromLatin1(kProductSiteAddress) + QStringLiteral("/cli"));
}

// The helper lambdas append to `column` as they are called, so the order of calls is the order on
// the page. They capture locals by reference and may be used only during this call; the tap
// callbacks outlive it and therefore capture by value.
void CliInfoScreen::buildBody(Consumer& c, QVBoxLayout* column) {
  const QString site = QString::fromLatin1(kProductSiteAddress);
  // Numbers the code blocks in page order: the install lines are 0 and 1, the sign-in commands 2
  // to 4 and the agent command 5. A block inserted earlier shifts the object names of those after
  // it.
  int codeIndex = 0;
  // Goes null when the page is destroyed, so a tap callback can check it before calling _copy.
  QPointer<CliInfoScreen> self(this);
  auto sectionTitle = [&](const char* key, const char* fallback) {
    auto* l = new ThemedLabel(pageText(c, key, fallback), sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize, true),
                              ColorRole::text);
    l->setContentsMargins(2, 20, 2, 6);
    column->addWidget(l);
  };
  auto label = [&](const char* key, const char* fallback) {
    auto* l = new ThemedLabel(pageText(c, key, fallback), sizedRole(AppTheme::dark().text.labelMedium, kSmallTextSize, true),
                              ColorRole::text);
    l->setContentsMargins(2, 10, 2, 4);
    column->addWidget(l);
  };
  auto hint = [&](const QString& text) {
    auto* l = new ThemedLabel(text, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize + 1), ColorRole::muted);
    l->setWordWrap(true);
    l->setContentsMargins(2, 0, 2, 6);
    column->addWidget(l);
  };
  auto codeBlock = [&](const QString& text) {
    auto* box = new CliTapBox([self, text] { if (self) self->_copy(text); }, true);
    box->setObjectName(QStringLiteral("cliCode-%1").arg(codeIndex++));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 10, 10);
    auto* code = new ThemedLabel(text, cliMono(kSmallTextSize + 1), ColorRole::text, box);
    code->setObjectName(QStringLiteral("cliCodeText"));
    code->setWordWrap(true);
    // Lets clicks on the text fall through to the box, which would otherwise not see them as taps.
    code->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(code, 1);
    row->addWidget(new PageSymbol(page_symbols::kCopy, ColorRole::muted, 16, box), 0, Qt::AlignVCenter);
    column->addWidget(box);
    column->addSpacing(6);
  };

  // The boxed introduction.
  auto* intro = new CliTapBox({}, true);
  intro->setObjectName(QStringLiteral("cliIntro"));
  auto* introColumn = new QVBoxLayout(intro);
  introColumn->setContentsMargins(14, 14, 14, 14);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new PageSymbol(page_symbols::kTerminal, ColorRole::primary, 22, intro));
  nameRow->addWidget(new ThemedLabel(QStringLiteral("wendrake"), cliMono(kTitleTextSize, true), ColorRole::text, intro), 1);
  introColumn->addLayout(nameRow);
  auto* introText = new ThemedLabel(
      pageText(c, "cliInfoIntro",
               "A portable, account-authenticated command-line client into your live mesh \u2014 panes, briefings, raw "
               "output, agent context, work, and costs \u2014 from any machine, with or without a daemon. Any coding agent "
               "can shell out to it or drive it over MCP."),
      sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, intro);
  introText->setWordWrap(true);
  introColumn->addWidget(introText);
  column->addSpacing(8);
  column->addWidget(intro);

  sectionTitle("cliInfoInstallTitle", "Install");
  hint(pageText(c, "cliInfoInstallHint", "Installs to ~/.local/bin/wendrake (per-user, no sudo). Pick one:"));
  label("cliInfoInstallStandalone", "CLI only");
  codeBlock(cliStandaloneInstall(site));
  label("cliInfoInstallBundle", "With the daemon (bundle)");
  codeBlock(cliBundleInstall(site));

  sectionTitle("cliInfoSignInTitle", "Sign in");
  // The fallback names the pairing page and so is put together at run time, which is why it goes
  // to dlString as a QString and not through pageText as a literal.
  const QString signInFallback = QStringLiteral(
                                     "One approval provisions the CLI as its own revocable device. Approve on your phone, or "
                                     "visit ") +
                                 cliPairingPage(site) + QStringLiteral(".");
  hint(dlString(c, QStringLiteral("cliInfoSignInHint"), signInFallback));
  codeBlock(QString::fromLatin1(kCliLoginCommand));
  label("cliInfoSignInHeadless", "Headless / CI");
  codeBlock(QString::fromLatin1(kCliHeadlessLogin));
  codeBlock(QString::fromLatin1(kCliTokenExport));

  sectionTitle("cliInfoCommandsTitle", "Common commands");
  // Counted apart from codeIndex, so the eleven rows are named 0 to 10 however many code blocks
  // come before them.
  int commandIndex = 0;
  for (const CliCommand& entry : kCliCommonCommands) {
    // Decoded as UTF-8 because the table holds characters beyond Latin-1, such as the ellipsis in
    // the search command. The code block constants are plain ASCII, so fromLatin1 is enough for
    // them.
    const QString command = QString::fromUtf8(entry.command);
    // Unfilled, so these rows have no border. Placeholders in a command are copied as shown, for
    // the user to replace.
    auto* row = new CliTapBox([self, command] { if (self) self->_copy(command); }, false);
    row->setObjectName(QStringLiteral("cliCommand-%1").arg(commandIndex++));
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(2);
    auto* line = new QHBoxLayout;
    auto* cmd = new ThemedLabel(command, cliMono(kSmallTextSize + 1, true), ColorRole::primary, row);
    cmd->setObjectName(QStringLiteral("cliCommandText"));
    cmd->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(cmd, 1);
    line->addWidget(new PageSymbol(page_symbols::kCopy, ColorRole::muted, 14, row), 0, Qt::AlignVCenter);
    v->addLayout(line);
    auto* desc = new ThemedLabel(QString::fromUtf8(entry.description), sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize),
                                 ColorRole::muted, row);
    desc->setWordWrap(true);
    // As with the command label, clicks on the description reach the row.
    desc->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(desc);
    column->addWidget(row);
  }

  sectionTitle("cliInfoAgentsTitle", "For agents");
  hint(pageText(c, "cliInfoAgentsHint",
                "Add --json to any command for a stable structured contract, or run an MCP server over the same core:"));
  codeBlock(QString::fromLatin1(kCliMcpCommand));

  auto* reference = new AppButton(ButtonVariant::text, Glyph::book, pageText(c, "cliInfoFullDocs", "Full CLI reference"));
  reference->setObjectName(QString::fromLatin1(kCliReferenceButtonName));
  // With the page as context object, Qt drops the connection when the page is destroyed.
  QObject::connect(reference, &QAbstractButton::clicked, this, [this] { _openReference(); });
  column->addSpacing(12);
  // The alignment keeps the button at its own width instead of stretching it across the column.
  column->addWidget(reference, 0, Qt::AlignHCenter);
}

}  // namespace wendrake
