#include "app/screens/pairing/add_machine_sheet.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/providers/theme_provider.h"
#include "app/screens/connections/connection_form_screen.h"
#include "app/screens/pairing/install_command_screen.h"
#include "app/screens/pairing/onboarding_chrome.h"
#include "app/screens/pairing/pairing_screen.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kSheetCorner = 20;
constexpr int kCardCorner = 14;
constexpr int kIconTile = 40;

struct AddMachineOption {
  const char* objectName;
  Glyph glyph;
  const char* titleKey;
  const char* title;
  const char* subtitleKey;
  const char* subtitle;
  bool recommended;
  QWidget* (*make)();
  const char* pageName;
};

// The cards, in order. "Connect via SSH" keeps its wording and opens the form for a
// daemon route by hand.
const AddMachineOption kAddMachineOptions[] = {
    {kAddMachineViaCommandName, Glyph::terminal, "onbAddViaCommand", "Copy a command", "onbAddViaCommandSub",
     "Best when you can paste into that computer remotely. Copy a one-line command and run it there.", true,
     []() -> QWidget* { return new InstallCommandScreen; }, "installCommand"},
    {kAddMachineViaCodeName, Glyph::qrScanner, "onbAddViaCode", "Get a code from that computer", "onbAddViaCodeSub",
     "Best when you can reach that computer. Run one command there; it shows a short code to type in here (or a QR "
     "to open with your camera).",
     false, []() -> QWidget* { return new PairingScreen; }, "pairing"},
    {kAddMachineViaFormName, Glyph::lan, "onbAddViaSsh", "Connect via SSH", "onbAddViaSshSub",
     "Manually configure an SSH connection.", false, []() -> QWidget* { return new ConnectionFormScreen; },
     "connectionForm"},
};

class AddMachineOptionCard final : public QWidget, public Themed {
 public:
  AddMachineOptionCard(const AddMachineOption& option, const QString& title, const QString& subtitle,
                       const QString& badge, QWidget* parent)
      : QWidget(parent), recommended_(option.recommended) {
    setObjectName(QString::fromLatin1(option.objectName));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    icon_ = new GlyphView(option.glyph, recommended_ ? ColorRole::onPrimary : ColorRole::primary, 22, this);
    icon_->setFixedSize(kIconTile, kIconTile);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new ThemedLabel(title, sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize, true),
                                        ColorRole::text, this));
    if (recommended_) {
      auto* tag = new ThemedLabel(badge, sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize, true),
                                  ColorRole::primary, this);
      tag->setObjectName(QStringLiteral("addMachineRecommended"));
      titleRow->addWidget(tag);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    auto* sub = new ThemedLabel(subtitle, AppTheme::dark().text.bodySmall, ColorRole::muted, this);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    row->addWidget(new GlyphView(Glyph::chevronRight, ColorRole::muted, 20, this), 0, Qt::AlignVCenter);
  }
  std::function<void()> onTap;

  void applyTheme(const ThemeData& theme) override {
    accent_ = theme.colors.primary;
    outline_ = theme.colors.outlineVariant;
    fill_ = theme.card.color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(recommended_ ? accent_ : outline_, recommended_ ? 2 : 1));
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCardCorner, kCardCorner);
    const QRectF tile = QRectF(icon_->geometry());
    QColor tileFill = accent_;
    if (!recommended_) tileFill.setAlphaF(0.14);
    paintRoundedFill(p, tile, tileFill, 10);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
  }

 private:
  bool recommended_;
  GlyphView* icon_;
  QColor accent_{0xFF00C0D1};
  QColor outline_{Qt::gray};
  QColor fill_{Qt::black};
};

class AddMachineGrabHandle final : public QWidget, public Themed {
 public:
  explicit AddMachineGrabHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(16); }
  void applyTheme(const ThemeData& theme) override {
    colour_ = theme.mutedText;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFill(p, QRectF(width() / 2.0 - 18, 6, 36, 4), colour_, 2);
  }

 private:
  QColor colour_{Qt::gray};
};

}  // namespace

AddMachineSheet::AddMachineSheet(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("addMachineSheet"));
  setAttribute(Qt::WA_StyledBackground, false);
  bindScope();
}

void AddMachineSheet::render(Consumer& c) {
  if (layout()) return;
  ProviderContainer& container = c.container();
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 20, 24);
  column->setSpacing(12);
  column->addWidget(new AddMachineGrabHandle(this));
  column->addWidget(new ThemedLabel(t("onbAddComputerTitle", "Connect a computer"),
                                    sizedRole(AppTheme::dark().text.titleLarge, 20, true), ColorRole::text, this));
  column->addWidget(new ThemedLabel(t("onbAddComputerSubtitle", "Choose how to connect your first computer."),
                                    AppTheme::dark().text.bodyMedium, ColorRole::muted, this));
  const QString badge = t("onbRecommended", "Recommended");
  int index = 0;
  for (const AddMachineOption& option : kAddMachineOptions) {
    auto* card = new AddMachineOptionCard(option, t(option.titleKey, option.title), t(option.subtitleKey, option.subtitle),
                                          badge, this);
    card->onTap = [this, index] { OverlayHost::close(this, index); };
    column->addWidget(card);
    ++index;
  }
}


Future<void> AddMachineSheet::show(QWidget* context) {
  Completer<void> closed;
  OverlayHost* overlay = context ? OverlayHost::of(context) : nullptr;
  if (!overlay) {
    closed.complete();
    return closed.future();
  }
  auto* sheet = new AddMachineSheet;
  // The sheet's own rounded surface; the theme reaches it through the overlay's scope.
  sheet->setAutoFillBackground(false);
  const QPointer<Navigator> navigator = Navigator::of(context);
  const Future<QVariant> result = overlay->showModalBottomSheet(sheet, SheetOptions{.noBackground = false});
  spawn([](Future<QVariant> chosen, QPointer<Navigator> nav, Completer<void> done) -> QCoro::Task<void> {
    const QVariant index = co_await chosen;
    const int i = index.isValid() ? index.toInt() : -1;
    if (nav && i >= 0 && i < static_cast<int>(std::size(kAddMachineOptions))) {
      const AddMachineOption& option = kAddMachineOptions[i];
      (void)nav->push(option.make(), QString::fromLatin1(option.pageName));
    }
    done.complete();
  }(result, navigator, closed),
        "add machine sheet");
  return closed.future();
}

}  // namespace wendrake
