/*
 * Wraps a plugin's HTML fragment in a fixed, themed document and shows it in a sheet with a title
 * bar and optional footer actions. showPluginWebPage finds the overlay host, takes the theme and
 * builds a PluginWebPage, whose constructor passes the fragment through wrapPluginWebDocument into
 * the web frame. Colours and font size are written into the text at that point, so a page keeps
 * the theme it was opened with. PluginNavigationPolicy holds one flag, which lets a single initial
 * load through before its stricter rule applies.
 */
#include "app/components/project_plugins/plugin_web_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/project_plugins/plugin_icon.h"
#include "app/components/project_plugins/plugin_sheet_action_bar.h"
#include "app/components/project_plugins/plugin_web_frame.h"
#include "app/components/themed.h"
#include "app/providers/theme_provider.h"
#include "app/theme/app_theme.h"
#include "runtime/json/json.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr double kPluginPageHeight = 0.9;
constexpr double kPluginPageDefaultFontSize = 14;

// A decimal number with at least one digit after the point ("14.0", "13.5").
QString cssNumber(double value) {
  // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 comes out as 0.3.
  QString text = QString::number(value, 'g', 15);
  // A whole 14 becomes "14.0". A value already in exponent form is left alone, since ".0" after an
  // exponent is not a number in CSS.
  if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
  return text;
}

}  // namespace

// Each channel is padded to two hex digits: (5, 160, 255) gives "#05a0ff". Without the padding it
// would be "#5a0ff", which is not a colour.
QString pluginCssColor(const QColor& color) {
  return QStringLiteral("#%1%2%3")
      .arg(color.red(), 2, 16, QLatin1Char('0'))
      .arg(color.green(), 2, 16, QLatin1Char('0'))
      .arg(color.blue(), 2, 16, QLatin1Char('0'));
}

// Builds the text from the fragment and theme values alone, in a fixed order with no time or
// counter in it, which is what keeps the output repeatable.
QString wrapPluginWebDocument(const QString& html, const ThemeData& theme) {
  // The page data goes inside a script element, so nothing in it may close one.
  QString data = QString::fromStdString(Json::object().dump());
  // Inside a script string "\/" reads as "/", so the escape changes no value.
  data.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
  const QString bg = pluginCssColor(theme.colors.surface);
  const QString fg = pluginCssColor(theme.colors.onSurface);
  // An invalid QColor reports 0 for red, green and blue and would turn into "#000000", unreadable
  // on a dark surface, so the normal text colour stands in.
  const QColor muted = theme.mutedText.isValid() ? theme.mutedText : theme.colors.onSurface;
  const double fontSize = theme.text.bodyMedium.size.value_or(kPluginPageDefaultFontSize);
  const std::pair<const char*, QString> variables[] = {
      {"--wd-bg", bg},
      {"--wd-fg", fg},
      {"--wd-muted", pluginCssColor(muted)},
      {"--wd-primary", pluginCssColor(theme.colors.primary)},
      {"--wd-danger", pluginCssColor(theme.colors.error)},
      {"--wd-line", pluginCssColor(theme.colors.outlineVariant)},
      {"--wd-radius-sm", QStringLiteral("4.0px")},
      {"--wd-radius-md", QStringLiteral("6.0px")},
      {"--wd-space-xs", QStringLiteral("4.0px")},
      {"--wd-space-sm", QStringLiteral("8.0px")},
      {"--wd-space-md", QStringLiteral("12.0px")},
      {"--wd-font-size", cssNumber(fontSize) + QStringLiteral("px")},
  };
  // Each item streamed in becomes one line, while pieces joined with + stay on the same line. The
  // policy must stay ahead of the script and the fragment, because a policy in a meta element does
  // not cover what comes before it. The data script sits in the head so that window.__WENDRAKE__
  // exists before any script of the fragment runs.
  QStringList lines;
  lines << QStringLiteral("<!doctype html>") << QStringLiteral("<html><head>") << QStringLiteral("<meta charset=\"utf-8\">")
        << QStringLiteral("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">")
        << QStringLiteral("<meta http-equiv=\"Content-Security-Policy\"")
        << QStringLiteral("      content=\"default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                          "img-src data:;\">")
        << QStringLiteral("<script>window.__WENDRAKE__ = ") + data + QStringLiteral(";</script>")
        << QStringLiteral("<style>") << QStringLiteral("  :root {")
        << QStringLiteral("    color-scheme: ") + (theme.isDark() ? QStringLiteral("dark") : QStringLiteral("light")) +
               u';';
  for (const auto& [name, value] : variables) lines << QStringLiteral("  ") + QLatin1String(name) + QStringLiteral(": ") + value + u';';
  lines << QStringLiteral("  }") << QStringLiteral("  html, body { background: ") + bg + QStringLiteral("; }")
        << QStringLiteral("  body { margin: 0; padding: var(--wd-space-md); color: ") + fg + u';'
        << QStringLiteral("         font: var(--wd-font-size)/1.5 -apple-system, system-ui, sans-serif; }")
        << QStringLiteral("  a { color: var(--wd-primary); }") << QStringLiteral("</style>")
        << QStringLiteral("</head><body>") + html + QStringLiteral("</body></html>");
  return lines.join(u'\n') + u'\n';
}

// The first initial load passes whatever its scheme and uses up the flag; a later one is judged
// like a link. Form submissions are refused even to an about: address. After that about:blank
// passes and an https link does not.
bool PluginNavigationPolicy::allow(const QUrl& url, PluginNavigationKind kind) {
  if (kind == PluginNavigationKind::initialLoad && !initialDone_) {
    initialDone_ = true;
    return true;
  }
  if (kind == PluginNavigationKind::formSubmission) return false;
  return url.scheme() == QLatin1String("about");
}

PluginWebPage::PluginWebPage(QString title, QString html, std::vector<PluginAction> footerActions,
                             PluginFooterHandler footerHandler, const ThemeData& theme, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("plugin-web-page"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = edgeColumn(this, 0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 4, 8, 4);
  auto* heading = plainTextLabel(title, theme.text.titleMedium, theme.textColor, this, QStringLiteral("plugin-web-title"));
  header->addWidget(heading, 1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("plugin-web-close"));
  close->setToolTip(QStringLiteral("Close"));
  close->setAutoRaise(true);
  close->setIcon(QIcon(pluginIconPixmap(PluginIcon::close, theme.textColor, 20, devicePixelRatioF())));
  connect(close, &QToolButton::clicked, this, [this] { OverlayHost::close(this); });
  header->addWidget(close);
  column->addLayout(header);
  // The frame gets the same surface colour that the document uses as its background.
  frame_ = buildPluginWebFrame(theme.colors.surface, wrapPluginWebDocument(html, theme), this);
  frame_->setObjectName(QStringLiteral("plugin-web-frame"));
  column->addWidget(frame_, 1);
  // Actions without a handler could do nothing, so the bar needs both. The emptiness test has to
  // come before the vector is moved away.
  if (!footerActions.empty() && footerHandler)
    column->addWidget(new PluginSheetActionBar(std::move(footerActions), std::move(footerHandler), theme, this));
}

// Returns without showing anything when the context has no overlay host. The context is used only
// before the wait, so it may be destroyed while the sheet is open.
QCoro::Task<void> showPluginWebPage(QWidget* context, std::vector<PluginAction> footerActions, QString html,
                                    PluginFooterHandler footerHandler, QString title) {
  OverlayHost* host = OverlayHost::of(context);
  if (!host) co_return;
  ProviderContainer* container = ProviderScope::of(context);
  // Without a provider container the page still opens, in the stock dark theme.
  const ThemeData theme = container ? container->read(appThemeProvider) : AppTheme::dark();
  auto* page = new PluginWebPage(std::move(title), std::move(html), std::move(footerActions), std::move(footerHandler),
                                 theme);
  SheetOptions options;
  options.draggable = false;
  options.initialHeight = kPluginPageHeight;
  Future<QVariant> shown = host->showModalBottomSheet(page, options);
  (void)co_await shown;
}

}  // namespace wendrake
