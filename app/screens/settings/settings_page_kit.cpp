/*
 * Holds the shared machinery of the settings pages: a page base that replaces its title bar and
 * body on each render, a themed SVG symbol, and helpers for texts, messages and overlays. The base
 * class sets up a fixed frame once, and render then swaps the two changing parts inside it,
 * calling the hooks of the subclass on the way. Dialogs take their host, provider scope and theme
 * from the page they are opened from.
 */
#include "app/screens/settings/settings_page_kit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "runtime/ui/svg_icon.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/providers/l10n_source.h"
#include "app/providers/theme_provider.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

QString pageText(Consumer& c, const char* key, const char* fallback) {
  // A missing fallback is passed on as nullopt, so dlString can tell it from a fallback that is an
  // empty string.
  return dlString(c, QString::fromLatin1(key), fallback ? std::optional<QString>(QString::fromUtf8(fallback)) : std::nullopt);
}

QString pageText(ProviderContainer& container, const char* key, const char* fallback) {
  return dlString(container, QString::fromLatin1(key),
                  fallback ? std::optional<QString>(QString::fromUtf8(fallback)) : std::nullopt);
}

RebuildingSettingsPage::RebuildingSettingsPage(const QString& objectName, QWidget* parent) : ScopedView(parent) {
  setObjectName(objectName);
  setAutoFillBackground(true);
  outer_ = edgeColumn(this, 0);
  column_ = addSettingsPageScroll(outer_, objectName + QStringLiteral("Scroll"), 4, &scroll_);
  // The stretch stays last and takes the spare height, so a short body sits at the top; render
  // inserts the body in front of it.
  column_->addStretch(1);
}

RebuildingSettingsPage::~RebuildingSettingsPage() = default;

void RebuildingSettingsPage::render(Consumer& c) {
  beforeBuild(c);
  QWidget* bar = makeSettingsTitleBar(pageTitle(c), showsBack(), this);
  if (QWidget* action = titleAction(c)) {
    if (auto* row = qobject_cast<QHBoxLayout*>(bar->layout())) row->addWidget(action);
  }
  // Null on the first render, which delete accepts. The old bar goes at once and not on a later
  // turn, so a control in the bar or the body must use requestRerender instead of rendering from
  // its own handler.
  delete titleBar_;
  titleBar_ = bar;
  outer_->insertWidget(0, bar);
  // Built before the old body goes, so widgets that move across (landing wrappers)
  // keep their state.
  auto* body = new QWidget;
  auto* column = edgeColumn(body, 4);
  buildBody(c, column);
  column_->insertWidget(0, body);
  delete body_;
  body_ = body;
}

void RebuildingSettingsPage::requestRerender() {
  // Queued so that the handler that asked has returned before its widget is deleted. With the page
  // as context, the call is dropped if the page goes first.
  QMetaObject::invokeMethod(this, [this] { rerender(); }, Qt::QueuedConnection);
}

PageSymbol::PageSymbol(QByteArray paths, ColorRole role, int size, QWidget* parent)
    : QWidget(parent), paths_(std::move(paths)), role_(role) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Remembers the colour in fixed_, so that later theme changes do not bring the role colour back.
void PageSymbol::setFixedColor(const QColor& color) {
  fixed_ = color;
  color_ = color;
  update();
}

void PageSymbol::applyTheme(const ThemeData& theme) {
  color_ = fixed_ ? *fixed_ : roleColor(theme, role_);
  update();
}

void PageSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QByteArray svg = QByteArrayLiteral(
                             "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                             "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">") +
                         paths_ + QByteArrayLiteral("</svg>");
  // Before a theme or a fixed colour is set, the colour is invalid and the window text colour of
  // the palette is used.
  paintSvgIcon(p, svg, color_.isValid() ? color_ : palette().color(QPalette::WindowText), QRectF(rect()));
}

QWidget* makeCentredPageMessage(const QString& text, const QString& objectName) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 48, 24, 48);
  auto* label = new ThemedLabel(text, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, box);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  column->addWidget(label);
  return box;
}

QWidget* makeCentredPageSpinner(const QString& objectName) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 64, 24, 64);
  auto* bar = new QProgressBar(box);
  bar->setObjectName(objectName);
  // Equal minimum and maximum make Qt show a busy bar without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(120, 4);
  column->addWidget(bar, 0, Qt::AlignCenter);
  return box;
}

OverlayHost* pageOverlayHost(QWidget* page) {
  if (!page) return nullptr;
  OverlayHost* host = OverlayHost::of(page);
  return host ? host : new OverlayHost(page->window());
}

void themePageDialog(QWidget* box, QWidget* anchor) {
  if (ProviderContainer* container = ProviderScope::of(anchor)) {
    ProviderScope::attach(box, container);
    applyThemeToTree(box, container->read(appThemeProvider));
  }
}

void showPageSnack(OverlayHost* host, const QString& text, std::optional<Millis> duration) {
  if (!host) return;
  SnackBar bar{.text = text};
  // Without a duration the default of SnackBar stays in force.
  if (duration) bar.duration = *duration;
  (void)host->snackBars().show(std::move(bar));
}

QString redactShownError(const QString& text) {
  // Removes what stands between "://" and the "@", such as a name and password. The match stops at
  // a slash or space, so an "@" later in a path is left alone.
  static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/\\s@]*@"));
  static const QRegularExpression bearer(QStringLiteral("(Bearer)\\s+\\S+"), QRegularExpression::CaseInsensitiveOption);
  QString out = text;
  out.replace(userInfo, QStringLiteral("\\1"));
  // Keeps the word as it was written and masks what follows: "bearer abc" becomes "bearer ***".
  out.replace(bearer, QStringLiteral("\\1 ***"));
  return out;
}

}  // namespace wendrake
