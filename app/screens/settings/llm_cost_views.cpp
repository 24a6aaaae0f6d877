#include "app/screens/settings/llm_cost_views.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/paint_helpers.h"
#include "app/components/progress_spinner.h"
#include "app/components/themed_text.h"
#include "app/screens/settings/data_usage_parts.h"
#include "app/screens/settings/llm_cost_screen.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kCostSpinnerSize = 28;
constexpr double kCostSpinnerStroke = 3;
constexpr int kCostShareBarHeight = 4;
constexpr int kCostIconSize = 20;

}  // namespace

QString llmCostText(Consumer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

namespace {

// A card panel in the theme's card colours.
class CostCard : public QWidget, public Themed {
 public:
  explicit CostCard(QWidget* parent) : QWidget(parent) {}
  void applyTheme(const ThemeData& theme) override {
    fill_ = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    border_ = theme.card.border.color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), border_, fill_, 6);
  }

 private:
  QColor fill_, border_;
};

}  // namespace

QWidget* llmCostTotalsCard(Consumer& c, const LlmCostTotals& totals, QWidget* parent) {
  auto* card = new CostCard(parent);
  card->setObjectName(QString::fromLatin1(kLlmCostTotalsName));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 14, 16, 14);
  auto* left = new QVBoxLayout;
  left->addWidget(elidedUsageLabel(llmCostText(c, "llmCostTotal", "Total"), kSmallTextSize, ColorRole::muted, card));
  auto* cost = elidedUsageLabel(_formatCny(totals.costCny), 28, ColorRole::text, card, true);
  cost->setObjectName(QStringLiteral("llmCostTotalCost"));
  left->addWidget(cost);
  row->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  auto* calls = elidedUsageLabel(QString::number(totals.calls) + QStringLiteral(" calls"), kBodyTextSize, ColorRole::text, card);
  calls->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  right->addWidget(calls);
  auto* tokens = elidedUsageLabel(_formatTokens(totals.inputTokens) + QStringLiteral(" in · ") + _formatTokens(totals.outputTokens) +
                           QStringLiteral(" out"),
                       kSmallTextSize, ColorRole::muted, card);
  tokens->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  right->addWidget(tokens);
  row->addLayout(right);
  return card;
}

namespace {

class CostAccountTile : public QAbstractButton, public Themed {
 public:
  CostAccountTile(const LlmCostAccount& account, double totalCost, QWidget* parent) : QAbstractButton(parent), account_(account) {
    setObjectName(QString::fromLatin1(kLlmCostAccountName));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    auto* name = elidedUsageLabel(account.username, kBodyTextSize, ColorRole::text, this, true);
    name->setObjectName(QStringLiteral("llmCostAccountName"));
    column->addWidget(name);
    share_ = new UsageShareBar(totalCost > 0 ? account.costCny / totalCost : 0.0, std::nullopt, kCostShareBarHeight, this);
    column->addWidget(share_);
    column->addWidget(elidedUsageLabel(llmCostUsageLine(account.calls, account.inputTokens, account.outputTokens), kSmallTextSize,
                            ColorRole::muted, this));
    row->addLayout(column, 1);
    auto* cost = elidedUsageLabel(_formatCny(account.costCny), kBodyTextSize, ColorRole::text, this, true);
    cost->setObjectName(QStringLiteral("llmCostAccountCost"));
    row->addWidget(cost);
    row->addWidget(new GlyphView(Glyph::chevronRight, ColorRole::muted, 18, this));
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const LlmCostAccount& account() const { return account_; }
  double share() const { return share_->share(); }
  void applyTheme(const ThemeData& theme) override { hover_ = withOpacity(theme.colors.outline, 0.12); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    p.fillRect(rect(), hover_);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  LlmCostAccount account_;
  UsageShareBar* share_;
  QColor hover_;
};

}  // namespace

QAbstractButton* llmCostAccountTile(const LlmCostAccount& account, double totalCost, QWidget* parent) {
  return new CostAccountTile(account, totalCost, parent);
}

// Nothing at all without rows.
QWidget* llmCostBreakdownSection(Consumer& c, const char* key, const char* fallback, const std::vector<LlmCostBreakdownRow>& rows,
                          QWidget* parent) {
  if (rows.empty()) return nullptr;
  auto* section = new QWidget(parent);
  section->setObjectName(QString::fromLatin1(kLlmCostSectionName));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(2);
  auto* header = elidedUsageLabel(llmCostText(c, key, fallback).toUpper(), kSmallTextSize, ColorRole::muted, section, true);
  header->setObjectName(QStringLiteral("llmCostSectionHeader"));
  column->addWidget(header);
  for (const LlmCostBreakdownRow& r : rows) {
    auto* line = new QWidget(section);
    line->setObjectName(QStringLiteral("llmCostBreakdownRow"));
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 6, 0, 6);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* key = elidedUsageLabel(r.key, kBodyTextSize, ColorRole::text, line);
    key->setObjectName(QStringLiteral("llmCostBreakdownKey"));
    left->addWidget(key);
    left->addWidget(elidedUsageLabel(llmCostUsageLine(r.calls, r.inputTokens, r.outputTokens), kSmallTextSize, ColorRole::muted, line));
    h->addLayout(left, 1);
    h->addWidget(elidedUsageLabel(_formatCny(r.costCny), kBodyTextSize, ColorRole::text, line, true));
    column->addWidget(line);
  }
  return section;
}

namespace {

QWidget* costCentred(QWidget* child, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->addStretch(1);
  column->addWidget(child, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return box;
}

}  // namespace

template <class T>
void LlmCostPage<T>::reload() {
  startRequest();
  rerender();
}

template <class T>
void LlmCostPage<T>::beginRequest(Ask ask, const char* what) {
  const int generation = request_.begin();
  spawn(_load(std::move(ask), generation), what);
}

template <class T>
QCoro::Task<void> LlmCostPage<T>::_load(Ask ask, int generation) {
  Consumer* c = consumer();
  if (!c) co_return;
  // The service of this moment: a sign-in or hub change makes a new one.
  const LlmCostService service = c->read(llmCostServiceProvider);
  const AliveToken alive = alive_.token();
  auto result = co_await ask(service);
  if (!alive || !request_.finish(generation, std::move(result))) co_return;
  // Queued: a request that fails before it waits must not render inside a render.
  QMetaObject::invokeMethod(this, [this] { rerender(); }, Qt::QueuedConnection);
}

template <class T>
void LlmCostPage<T>::renderRequest(Consumer& c, const std::function<QString()>& failure, const QString& scrollName,
                                   const std::function<void(const T&, QVBoxLayout*, QWidget*)>& fill) {
  if (!started_) {
    started_ = true;
    startRequest();
  }
  if (!request_.takeChange() && body_) return;
  delete body_;
  const auto& state = request_.state();
  QWidget* body = nullptr;
  if (state.waiting || !state.outcome) {
    body = llmCostSpinnerView(this);
    body->setObjectName(QStringLiteral("llmCostWaiting"));
  } else if (!*state.outcome) {
    body = llmCostErrorView(failure(), llmCostText(c, "uploadRetry", "Retry"), [this] { reload(); }, this);
  } else {
    body = new QWidget(this);
    QVBoxLayout* column = llmCostScrollingColumn(body, scrollName);
    fill(state.outcome->value(), column, body);
    column->addStretch(1);
  }
  body_ = body;
  outer_->addWidget(body, 1);
}

template class LlmCostPage<LlmCostOverview>;
template class LlmCostPage<LlmCostAccountDetail>;

QWidget* llmCostSpinnerView(QWidget* parent) {
  auto* spinner = new ProgressSpinner(kCostSpinnerSize, kCostSpinnerStroke);
  spinner->setObjectName(QString::fromLatin1(kLlmCostSpinnerName));
  return costCentred(spinner, parent);
}

QWidget* llmCostErrorView(const QString& message, const QString& retryLabel, std::function<void()> retry, QWidget* parent) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setSpacing(12);
  auto* messageLabel = new ThemedLabel(message, sizedRole(AppTheme::dark().text.bodyLarge, kBodyTextSize), ColorRole::text, box);
  messageLabel->setObjectName(QString::fromLatin1(kLlmCostErrorName));
  messageLabel->setAlignment(Qt::AlignCenter);
  column->addWidget(messageLabel, 0, Qt::AlignHCenter);
  auto* button = new AppButton(ButtonVariant::outlined, Glyph::refresh, retryLabel, box);
  button->setObjectName(QString::fromLatin1(kLlmCostRetryName));
  QObject::connect(button, &QAbstractButton::clicked, box, std::move(retry));
  column->addWidget(button, 0, Qt::AlignHCenter);
  return costCentred(box, parent);
}

// A scrolling column at most 720 wide; `outer` receives the scroll area.
QVBoxLayout* llmCostScrollingColumn(QWidget* body, const QString& name) {
  auto* outer = edgeColumn(body);
  QScrollArea* area = nullptr;
  QVBoxLayout* column = addSettingsPageScroll(outer, name, 4, &area);
  column->setSpacing(6);
  return column;
}

namespace {

class CostRefreshButton : public QToolButton, public Themed {
 public:
  explicit CostRefreshButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(36, 36);
    setIconSize(QSize(kCostIconSize, kCostIconSize));
  }
  void applyTheme(const ThemeData& theme) override {
    setIcon(QIcon(glyphPixmap(Glyph::refresh, theme.textColor, kCostIconSize, devicePixelRatioF())));
  }
};

}  // namespace

QToolButton* llmCostRefreshButton(QWidget* parent) { return new CostRefreshButton(parent); }

}  // namespace wendrake
