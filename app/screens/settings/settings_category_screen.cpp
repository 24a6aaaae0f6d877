#include "app/screens/settings/settings_category_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/themed_text.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/settings_landing.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"

namespace wendrake {
namespace {

constexpr int kCategoryPageMaxWidth = 720;
constexpr int kCategoryPagePadding = 16;

// Fills a settings page with the theme's page colour before its children paint,
// whatever palette the application itself carries.
class PageBackdrop : public QObject {
 public:
  explicit PageBackdrop(QWidget* page) : QObject(page) {
    setObjectName(QStringLiteral("settingsPageBackdrop"));
    page->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint && watched == parent()) {
      auto* page = static_cast<QWidget*>(watched);
      if (ProviderContainer* c = ProviderScope::of(page)) {
        QPainter p(page);
        p.fillRect(page->rect(), c->read(appThemeProvider).pageBackground);
      }
    }
    return false;
  }
};

}  // namespace

QWidget* makeSettingsTitleBar(const QString& title, bool back, QWidget* page) {
  if (!page->findChild<QObject*>(QStringLiteral("settingsPageBackdrop"), Qt::FindDirectChildrenOnly)) {
    new PageBackdrop(page);
  }
  auto* bar = new QWidget(page);
  bar->setObjectName(QStringLiteral("settingsTitleBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(back ? 8 : kCategoryPagePadding, 12, kCategoryPagePadding, 8);
  row->setSpacing(8);
  if (back) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(kSettingsBackName));
    button->setAutoRaise(true);
    button->setFixedSize(36, 36);
    button->setToolTip(QStringLiteral("Back"));
    auto* arrow = new FadedGlyph(Glyph::none, ColorRole::text, 20, 1.0, button, SettingsSymbol::back);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->move(8, 8);
    QObject::connect(button, &QAbstractButton::clicked, page, [page] {
      if (Navigator* nav = Navigator::of(page)) nav->back();
    });
    row->addWidget(button);
  }
  auto* label = new ThemedLabel(title, sizedRole(AppTheme::dark().text.titleLarge, 22, true), ColorRole::text, bar);
  label->setObjectName(QString::fromLatin1(kSettingsPageTitleName));
  row->addWidget(label, 1);
  return bar;
}

void placeSettingsTitleBar(QVBoxLayout* outer, const QString& title, bool back, QWidget* page) {
  QLayoutItem* first = outer->itemAt(0);
  QWidget* bar = first ? first->widget() : nullptr;
  if (bar && bar->objectName() == QLatin1String("settingsTitleBar")) {
    if (auto* label = bar->findChild<QLabel*>(QString::fromLatin1(kSettingsPageTitleName))) label->setText(title);
    return;
  }
  delete bar;
  outer->insertWidget(0, makeSettingsTitleBar(title, back, page));
}

QWidget* makeSettingsTitleBarOnce(QVBoxLayout* outer, const QString& title, QWidget* page) {
  QLayoutItem* first = outer->itemAt(0);
  if (!first || !first->widget() || first->widget()->objectName() == QLatin1String("settingsTitleBar")) return nullptr;
  delete first->widget();
  QWidget* bar = makeSettingsTitleBar(title, true, page);
  outer->insertWidget(0, bar);
  return bar;
}

QVBoxLayout* addSettingsPageColumn(QWidget* page) {
  auto* outer = edgeColumn(page, 0);
  outer->addWidget(new QWidget(page));  // the title bar, made at the first render
  return outer;
}

QVBoxLayout* addSettingsPageScroll(QVBoxLayout* outer, const QString& scrollName, int topMargin, QScrollArea** scroll) {
  auto* area = edgeScrollArea();
  area->setObjectName(scrollName);
  outer->addWidget(area, 1);
  auto* content = new QWidget(area);
  area->setWidget(content);
  auto* centre = new QHBoxLayout(content);
  centre->setContentsMargins(kCategoryPagePadding, topMargin, kCategoryPagePadding, 32);
  auto* inner = new QWidget(content);
  inner->setMaximumWidth(kCategoryPageMaxWidth);
  centre->addWidget(inner);
  auto* column = edgeColumn(inner, 0);
  *scroll = area;
  return column;
}

QWidget* withSettingsBackBar(QWidget* page) {
  auto* frame = new QWidget;
  frame->setObjectName(QStringLiteral("settingsSubPage"));
  auto* column = edgeColumn(frame, 0);
  column->addWidget(makeSettingsTitleBar(QString(), true, frame));
  column->addWidget(page, 1);
  return frame;
}

SettingsCategoryScreen::SettingsCategoryScreen(QString categoryId, std::optional<QString> focusKey, QWidget* parent)
    : ScopedView(parent),
      categoryId_(std::move(categoryId)),
      category_(settingsCatalog().categoryById(categoryId_)),
      landing_(std::make_unique<SettingsLanding>(this, std::move(focusKey))) {
  setObjectName(QStringLiteral("settingsCategoryScreen"));
  setAutoFillBackground(true);
  auto* outer = addSettingsPageColumn(this);
  column_ = addSettingsPageScroll(outer, QStringLiteral("settingsCategoryScroll"), 4, &scroll_);
  column_->addStretch(1);
  bindScope();
}

SettingsCategoryScreen::~SettingsCategoryScreen() = default;

void SettingsCategoryScreen::render(Consumer& c) {
  if (!category_) return;
  placeSettingsTitleBar(static_cast<QVBoxLayout*>(layout()), category_->titleFor(c), true, this);
  const std::optional<QString>& focus = landing_->landingFocusKey();
  if (focus && !landingScheduled_) {
    landingScheduled_ = true;
    landing_->scheduleLanding();
    FrameScheduler::instance().addPostFrameCallback([this, alive = alive_.token()] {
      if (alive) spawn(_land(), "settings landing");
    });
  }
  const SettingsBuild build{this, c};
  // Built before the old body goes: the landing wrappers move across, so a rebuild
  // keeps their flash.
  auto* body = new QWidget;
  auto* column = edgeColumn(body, 4);
  for (const SettingsGroupSpec& group : category_->groups) {
    std::vector<QWidget*> rows;
    for (const SettingsLeaf& leaf : group.leaves) {
      if (!leaf.isVisible(build) || !leaf.rowBuilder) continue;
      QWidget* row = leaf.rowBuilder(build, leaf.titleFor(c));
      if (!row) continue;
      rows.push_back(landing_->landing(leaf.id, row));
    }
    if (rows.empty()) continue;
    if (group.headerKey) column->addWidget(new SettingsSectionHeader(dlString(c, *group.headerKey, group.headerFallback)));
    else column->addSpacing(8);
    column->addWidget(new SettingsGroup(std::move(rows)));
  }
  column_->insertWidget(0, body);
  delete body_;
  body_ = body;
}

QCoro::Task<void> SettingsCategoryScreen::_land() {
  const auto alive = alive_.token();
  const QString focus = *landing_->landingFocusKey();
  const SettingsLeaf* target = nullptr;
  for (const SettingsLeaf* leaf : category_->leaves()) {
    if (leaf->id == focus) {
      target = leaf;
      break;
    }
  }
  if (!target) co_return;
  // The scroll runs first; the editor opens once it has finished.
  FocusFlash* row = landing_->wrapperFor(focus);
  if (row && body_ && body_->isAncestorOf(row)) co_await delay(kLandingScrollDuration);
  if (!alive || !isVisible()) co_return;
  landed_ = true;
  Consumer* c = consumer();
  if (target->openAction && c) co_await target->openAction(this, c->container());
}

}  // namespace wendrake
