/*
 * Shows a build's release notes in a modal bottom sheet. showIfNeeded compares the running build
 * with the last one stored as seen, calls show if the build is newer and stores its number after
 * show has finished. show finds or creates the overlay, has whatsNewContent turn the changelog
 * into a widget tree, applies the theme and waits for the sheet. It can also be called directly,
 * in which case no marker is read or written.
 */
#include "app/components/whats_new_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/color_dot.h"
#include "app/components/paint_helpers.h"
#include "runtime/ui/svg_icon.h"
#include "app/components/themed.h"
#include "app/components/themed_text.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "app/services/version_info.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kWhatsNewNotesMaxHeight = 300;
constexpr int kWhatsNewDotSize = 6;
constexpr int kWhatsNewPadding = 20;

// The small dot of a bullet in the theme's primary colour.
class WhatsNewDot : public ColorDot, public Themed {
 public:
  // This colour holds until applyTheme runs; show skips theming when there is no provider
  // container, and the dot then keeps it.
  WhatsNewDot() : ColorDot(kWhatsNewDotSize, QColor(0x00, 0xC0, 0xD1)) {}
  void applyTheme(const ThemeData& theme) override { setColor(theme.colors.primary); }
};

// The release symbol of the header and the badge's rounded fill.
class WhatsNewBadge : public QWidget, public Themed {
 public:
  explicit WhatsNewBadge(QWidget* child) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->addWidget(child);
  }
  void applyTheme(const ThemeData& theme) override {
    fill_ = theme.colors.primary;
    // A faint tint of the primary colour, so that the badge text, which has the same colour role,
    // stands out against it.
    fill_.setAlphaF(0.16);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height makes the ends fully round: a badge 24 pixels high gets a radius
    // of 12.
    paintRoundedFill(p, rect(), fill_, height() / 2.0);
  }

 private:
  QColor fill_;
};

class WhatsNewIcon : public QWidget, public Themed {
 public:
  WhatsNewIcon() { setFixedSize(24, 24); }
  void applyTheme(const ThemeData& theme) override {
    color_ = theme.colors.primary;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The strokes use currentColor, so the drawing has no colour of its own and follows the theme
    // through color_.
    paintSvgIcon(p,
                 QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                                   "stroke=\"currentColor\" stroke-width=\"2\" stroke-linejoin=\"round\" stroke-linecap=\"round\">"
                                   "<path d=\"M12 2l2.4 3.1 3.9-.6.6 3.9L22 12l-3.1 2.4.6 3.9-3.9.6L12 22l-2.4-3.1-3.9.6-.6-3.9L2 12l3.1-2.4-.6-3.9 3.9-.6z\"/>"
                                   "<path d=\"M12 8v5\"/><path d=\"M12 16v.5\"/></svg>"),
                 color_, QRectF(rect()));
  }

 private:
  QColor color_;
};

// Returns a tree without a parent, which show hands to the overlay. A null container is allowed
// and gives the English texts.
QWidget* whatsNewContent(ProviderContainer* container, const QString& changelog, qint64 build) {
  auto text = [container](const char* key, const char* fallback) {
    return container ? dlString(*container, QString::fromLatin1(key), QString::fromUtf8(fallback)) : QString::fromUtf8(fallback);
  };
  auto* box = new QWidget;
  box->setObjectName(QString::fromLatin1(kWhatsNewSheetName));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(kWhatsNewPadding, kWhatsNewPadding, kWhatsNewPadding, kWhatsNewPadding);
  column->setSpacing(14);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(new WhatsNewIcon);
  header->addWidget(new ThemedLabel(text("whatsNewWhatSNew", "What's New"), sizedRole(AppTheme::dark().text.titleLarge, 20, true),
                                    ColorRole::text),
                    1);
  auto* badgeText = new ThemedLabel(QStringLiteral("Build ") + QString::number(build),
                                    sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize, true), ColorRole::primary);
  badgeText->setObjectName(QString::fromLatin1(kWhatsNewBadgeName));
  header->addWidget(new WhatsNewBadge(badgeText), 0, Qt::AlignVCenter);
  column->addLayout(header);

  auto* notes = new QWidget;
  auto* list = edgeColumn(notes, 8);
  const QStringList items = whatsNewBullets(changelog);
  for (const QString& bullet : items) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* dotBox = new QVBoxLayout;
    // The top margin lowers the dot towards the middle of the first text line, and the stretch
    // below keeps it there when the bullet wraps.
    dotBox->setContentsMargins(0, 7, 0, 0);
    dotBox->addWidget(new WhatsNewDot);
    dotBox->addStretch(1);
    row->addLayout(dotBox);
    auto* label = new ThemedLabel(bullet, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::text);
    label->setObjectName(QString::fromLatin1(kWhatsNewBulletName));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    list->addLayout(row);
  }
  auto* scroll = edgeScrollArea();
  scroll->setObjectName(QStringLiteral("whatsNewNotes"));
  scroll->setWidget(notes);
  scroll->setMaximumHeight(kWhatsNewNotesMaxHeight);
  notes->adjustSize();
  // Short notes get their full height and long ones scroll: a hint of 120 gives a minimum of 120,
  // while 800 is held to 300. The size is taken after the rows are in, since an empty list would
  // give no useful hint.
  scroll->setMinimumHeight(std::min(kWhatsNewNotesMaxHeight, notes->sizeHint().height()));
  scroll->viewport()->setAutoFillBackground(false);
  notes->setAutoFillBackground(false);
  // Without notes the sheet is the header and the button alone.
  scroll->setVisible(!items.isEmpty());
  column->addWidget(scroll);

  auto* gotIt = new AppButton(ButtonVariant::filled, Glyph::none, text("whatsNewGotIt", "Got it"), box);
  gotIt->setObjectName(QString::fromLatin1(kWhatsNewGotItName));
  gotIt->setMinimumHeight(44);
  gotIt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // box is also the context object of the connection, so the handler cannot run once the sheet is
  // gone.
  QObject::connect(gotIt, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, true); });
  column->addWidget(gotIt);
  auto* note = new ThemedLabel(text("whatsNewDismissesThisReleaseNote", "Dismisses this release note only."),
                               sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted);
  note->setAlignment(Qt::AlignCenter);
  column->addWidget(note);
  return box;
}

}  // namespace

// Makes one bullet of each line that is not blank. Trimming comes first, so an indented "- " is
// recognised and a trailing carriage return is dropped. The lines "- Faster start", an empty one
// and "Fixed a crash" give "Faster start" and "Fixed a crash".
QStringList whatsNewBullets(const QString& changelog) {
  QStringList out;
  for (const QString& raw : changelog.split(QLatin1Char('\n'))) {
    QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1String("- "))) line = line.mid(2);
    out << line;
  }
  return out;
}

QCoro::Task<void> WhatsNewSheet::show(QWidget* context, std::optional<QString> changelog, std::optional<qint64> buildNumber) {
  if (!context) co_return;
  ProviderContainer* container = ProviderScope::of(context);
  // Over the root page stack: the window's overlay layer.
  OverlayHost* host = OverlayHost::of(context);
  if (!host) host = new OverlayHost(context->window());
  // The stored version data fills in for an argument that is absent, not for one that is empty: an
  // empty changelog passed in shows the sheet without notes.
  QWidget* content = whatsNewContent(container, changelog ? *changelog : VersionInfo::changelog().value_or(QString()),
                                     buildNumber ? *buildNumber : VersionInfo::buildNumber().value_or(0));
  if (container) {
    ProviderScope::attach(content, container);
    applyThemeToTree(content, container->read(appThemeProvider));
  }
  (void)co_await host->showModalBottomSheet(content);
}

QCoro::Task<void> WhatsNewSheet::showIfNeeded(QWidget* contextArg) {
  QPointer<QWidget> context(contextArg);
  const std::optional<qint64> build = VersionInfo::buildNumber();
  // Without a known build number there is nothing to compare or to store.
  if (!build || *build == 0 || !context) co_return;
  ProviderContainer* container = ProviderScope::of(context);
  PreferenceStore* prefs = container ? container->read(preferenceStoreProvider) : nullptr;
  if (!prefs) co_return;
  // A missing marker counts as 0, so any positive build is then new. With 41 stored, build 42 goes
  // on to the notes; with 42 or 43 stored it stops here, which also covers a return to an older
  // build.
  const qint64 seen = prefs->getInt(QString::fromLatin1(kWhatsNewLastSeenBuildKey)).value_or(0);
  if (seen >= *build) co_return;
  const std::optional<QString> notes = VersionInfo::changelog();
  // Returns without writing the marker, so a later call for the same build can still show the
  // notes, for instance when the page has become visible.
  if (!notes || notes->isEmpty() || !context->isVisible()) co_return;
  // The marker is written after this wait, so if the application ends while the sheet is open, the
  // notes come up again next time.
  co_await show(context, *notes, *build);
  // The store outlives every page, so the marker is kept even when the home has gone.
  (void)prefs->setInt(QString::fromLatin1(kWhatsNewLastSeenBuildKey), *build);
}

}  // namespace wendrake
