/*
 * Builds the search bar with its facet and sort chips, and the panel that takes the place of the
 * canvas on a first run. The chrome wires its fixed widgets once in the constructor; after that
 * setInputs stores a new set of values and callbacks and rebuilds the chip strip if its picture
 * differs. User actions go out through the callbacks held in in_, and the host answers with
 * another setInputs. The first-run panel instead pulls sign-in, account and connection state from
 * providers in render and swaps its contents when the resulting form changes.
 */
#include "app/screens/workspace/canvas_chrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/ports/canvas_strings_scope.h"
#include "app/components/app_button.h"
#include "app/components/glyph.h"
#include "app/components/layout_emptying.h"
#include "app/providers/account_info_provider.h"
#include "app/services/auth/account_records.h"
#include "runtime/providers/async_notifier.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/pairing/add_machine_sheet.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/services/auth/account_machine_scope.h"
#include "app/services/auth/auth_state.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kOmniboxHeight = 36;
constexpr int kStripHeight = 32;
constexpr int kChipRadius = 16;
// Alpha of the accent fill behind a chip that is on; its text and border use the accent at full
// strength.
constexpr double kOnFill = 0.18;

// Colour text for a style sheet. The colour is passed by value, so the caller's copy keeps its
// alpha, and an alpha it already had is replaced rather than multiplied.
QString rgba(QColor c, double alpha) {
  c.setAlphaF(alpha);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Maps a facet's fixed English name to its translation key. The name is the facet's identity: it
// is what activeFacets holds, what the callbacks receive and what matchesFacet compares against,
// so a rename has to be made in all those places. An unknown name gives an empty key, and the chip
// then shows the name itself.
QString facetKey(const QString& name) {
  if (name == u"Needs you") return QStringLiteral("canvasFacetNeedsYou");
  if (name == u"Running") return QStringLiteral("canvasFacetRunning");
  if (name == u"Agents") return QStringLiteral("canvasFacetAgents");
  if (name == u"Closed") return QStringLiteral("canvasFacetClosed");
  return {};
}

}  // namespace

// Creates the widgets that live as long as the chrome and connects them once. The handlers look up
// in_ at the moment they fire, so callbacks replaced by setInputs take effect without
// reconnecting, and an unset callback is skipped. Colours, the placeholder and the chips are
// absent until the first setInputs.
CanvasChrome::CanvasChrome(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("canvas-chrome"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 4);
  column->setSpacing(6);
  auto* omni = new QWidget(this);
  omni->setObjectName(QStringLiteral("canvas-omnibox"));
  omni->setFixedHeight(kOmniboxHeight);
  auto* row = new QHBoxLayout(omni);
  row->setContentsMargins(10, 0, 4, 0);
  row->setSpacing(6);
  auto* icon = new QLabel(QStringLiteral("⌕"), omni);
  icon->setObjectName(QStringLiteral("canvas-search-icon"));
  row->addWidget(icon);
  search_ = new QLineEdit(omni);
  search_->setObjectName(QStringLiteral("canvas-search"));
  search_->setFrame(false);
  row->addWidget(search_, 1);
  clear_ = new QToolButton(omni);
  clear_->setObjectName(QStringLiteral("canvas-search-clear"));
  clear_->setText(QStringLiteral("✕"));
  clear_->setAutoRaise(true);
  // The field starts empty and textChanged has not fired yet, so the button must be hidden by hand
  // here.
  clear_->hide();
  row->addWidget(clear_);
  add_ = new QToolButton(omni);
  add_->setObjectName(QStringLiteral("canvas-search-add"));
  add_->setText(QStringLiteral("+"));
  add_->setAutoRaise(true);
  row->addWidget(add_);
  column->addWidget(omni);

  auto* scroll = edgeScrollArea(this);
  scroll->setFixedHeight(kStripHeight);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_ = new QWidget(scroll);
  strip_->setObjectName(QStringLiteral("canvas-facets"));
  // The strip gets its row before setWidget, because QScrollArea expects the layout to be in place
  // when it takes the widget over.
  stripRow_ = edgeRow(strip_, 6);
  scroll->setWidget(strip_);
  column->addWidget(scroll);

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    if (in_.onQueryChanged) in_.onQueryChanged(text);
  });
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    if (in_.onStartWork) in_.onStartWork();
  });
  // Clearing goes through textChanged, which hides this button and reports the empty query to the
  // host, so nothing else is needed here.
  connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });
  connect(add_, &QToolButton::clicked, this, [this] {
    if (in_.onStartWork) in_.onStartWork();
  });
}

// Asks for the button's own hidden flag instead of isVisible, which would be false whenever the
// chrome itself is not on screen.
bool CanvasChrome::clearShown() const { return !clear_->isHidden(); }

// Compares the chipName property, not the button text, since the text is translated for facets and
// carries an arrow for sort chips.
QToolButton* CanvasChrome::chip(const QString& label) const {
  for (auto* b : strip_->findChildren<QToolButton*>()) {
    if (b->property("chipName").toString() == label) return b;
  }
  return nullptr;
}

// The inputs are stored before the rebuild, so fresh callbacks are in force even when the rebuild
// finds nothing new to draw.
void CanvasChrome::setInputs(CanvasChromeInputs inputs) {
  in_ = std::move(inputs);
  _rebuildChips();
}

// Works in two steps: first describe the whole strip as plain values, then compare that with the
// last build and touch widgets only on a difference. This keeps chips in place across repeated
// calls with equal inputs.
void CanvasChrome::_rebuildChips() {
  const CanvasTokens t = CanvasTokens::of(this);
  const CanvasStrings& strings = CanvasStringsScope::of(this);
  const QString omniStyle =
      QStringLiteral("#canvas-omnibox{background:%1;border:1px solid %2;border-radius:8px;}"
                     "QLineEdit{background:transparent;color:%3;selection-background-color:%4;}"
                     "QLabel{color:%5;font-size:16px;} QToolButton{color:%6;font-size:15px;}")
          .arg(t.cardSurface.name(QColor::HexArgb), t.line.name(QColor::HexArgb), t.ink.name(QColor::HexArgb),
               rgba(t.accent, 0.4), t.inkFaint.name(QColor::HexArgb), t.inkMuted.name(QColor::HexArgb));
  // offAlpha dims the text of a chip that is off and is ignored for one that is on. The
  // two-argument arg call fills %1 and %2 together, then the number goes to %3: a radius of 16 - 4
  // = 12 px.
  auto chipStyle = [&](bool on, double offAlpha) {
    return on ? QStringLiteral("QToolButton{color:%1;font-weight:700;background:%2;border:1px solid %1;"
                               "border-radius:%3px;padding:2px 12px;}")
                    .arg(t.accent.name(QColor::HexArgb), rgba(t.accent, kOnFill))
                    .arg(kChipRadius - 4)
              : QStringLiteral("QToolButton{color:%1;font-weight:400;background:transparent;border:1px solid %2;"
                               "border-radius:%3px;padding:2px 12px;}")
                    .arg(rgba(t.ink, offAlpha), t.lineStrong.name(QColor::HexArgb))
                    .arg(kChipRadius - 4);
  };
  // What the strip shows, chip by chip; the same picture again is not built again
  // (the workspace passes its inputs on every fleet update).
  struct Chip {
    // Stable identity of the chip, untranslated; text is what the user sees.
    QString name;
    QString text;
    QString style;
    bool on = false;
    bool has = true;
    // Position in sortLabels, or -1 for a facet chip. The build below uses the sign to tell the
    // two kinds apart.
    int sortIndex = -1;
    bool operator==(const Chip&) const = default;
  };
  std::vector<Chip> chips;
  for (const QString& name : {QStringLiteral("Needs you"), QStringLiteral("Running"), QStringLiteral("Agents"),
                              QStringLiteral("Closed")}) {
    const QString key = facetKey(name);
    const bool on = in_.activeFacets.contains(name);
    // Without a facetHasItems callback every facet counts as having items. A facet with none stays
    // clickable and is merely drawn fainter, at 0.28 instead of 0.7.
    const bool has = !in_.facetHasItems || in_.facetHasItems(name);
    chips.push_back({name, key.isEmpty() ? name : strings.text(key.toLatin1().constData()), chipStyle(on, has ? 0.7 : 0.28),
                     on, has});
  }
  for (int i = 0; i < in_.sortLabels.size(); ++i) {
    const QString label = in_.sortLabels.at(i);
    const bool on = label == in_.currentSortLabel;
    chips.push_back({label, (on ? QStringLiteral("▼ ") : QStringLiteral("▽ ")) + label, chipStyle(on, 0.7), on, true, i});
  }
  // The fingerprint of the build. Whatever the code below draws must be represented here, or a
  // change in it would be taken for the same picture and skipped. The two colours are listed on
  // their own because the placeholder and the divider use them directly.
  QStringList drawn{omniStyle, strings.text("canvasSearchHint"), t.ink.name(QColor::HexArgb),
                    t.lineStrong.name(QColor::HexArgb)};
  for (const Chip& c : chips) {
    drawn << c.name << c.text << c.style << QString::number(c.on) << QString::number(c.has) << QString::number(c.sortIndex);
  }
  // drawn_ starts empty while drawn holds at least four entries, so the first call gets past this
  // check.
  if (drawn == drawn_) return;
  drawn_ = drawn;

  search_->setPlaceholderText(strings.text("canvasSearchHint"));
  QWidget* omni = search_->parentWidget();
  omni->setStyleSheet(omniStyle);
  QPalette pal = search_->palette();
  pal.setColor(QPalette::PlaceholderText, [&] {
    QColor c = t.ink;
    c.setAlphaF(0.35);
    return c;
  }());
  search_->setPalette(pal);

  // A chip's click may lead the host straight back into setInputs while that chip is still
  // emitting its signal, so the old chips must not be destroyed on the spot.
  emptyLayout(stripRow_, LeavingWidgets::deletedLater);
  bool dividerPlaced = false;
  for (const Chip& c : chips) {
    // One divider goes in front of the first sort chip; with no sort labels there is none.
    if (c.sortIndex >= 0 && !dividerPlaced) {
      dividerPlaced = true;
      auto* divider = new QWidget(strip_);
      divider->setFixedSize(1, 18);
      divider->setStyleSheet(QStringLiteral("background:%1;").arg(t.lineStrong.name(QColor::HexArgb)));
      stripRow_->addWidget(divider);
    }
    auto* b = new QToolButton(strip_);
    b->setText(c.text);
    b->setProperty("chipName", c.name);
    b->setProperty("chipOn", c.on);
    b->setStyleSheet(c.style);
    b->setCursor(Qt::PointingHandCursor);
    if (c.sortIndex < 0) {
      b->setObjectName(QStringLiteral("canvas-facet-") + c.name);
      b->setProperty("chipHasItems", c.has);
      // The name is copied into the handler because chips is local and gone by the time of a
      // click.
      connect(b, &QToolButton::clicked, this, [this, name = c.name] {
        if (in_.onFacetToggled) in_.onFacetToggled(name);
      });
    } else {
      b->setObjectName(QStringLiteral("canvas-sort-") + QString::number(c.sortIndex));
      connect(b, &QToolButton::clicked, this, [this, i = c.sortIndex] {
        if (in_.onSortSelected) in_.onSortSelected(i);
      });
    }
    stripRow_->addWidget(b);
  }
  // The stretch takes up the spare width, so the chips stay packed at the start of the row.
  stripRow_->addStretch(1);
}

// ---- CanvasFirstRunEmpty ----

CanvasFirstRunEmpty::CanvasFirstRunEmpty(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("canvas-first-run"));
  // Passing this as parent installs the layout; render relies on it being there and being a
  // QVBoxLayout.
  new QVBoxLayout(this);
}

// Derives the form from the watched state, then rebuilds the column if the form is new. Signed out
// gives an empty form and an empty column.
void CanvasFirstRunEmpty::render(Consumer& c) {
  const AuthState& auth = c.watch(authProvider);
  const auto& account = c.watch(accountInfoProvider);
  bool hasComputers = false;
  QString form;
  if (auth.status == AuthStatus::authenticated) {
    // Loaded account data decides whether there are computers. While it is missing or null, the
    // local connections decide instead, so a user with one connection gets "computers" before the
    // account has loaded.
    if (const auto* info = account.dataOrNull(); info && *info) {
      const auto ids = activeAccountMachineIds(&**info);
      hasComputers = ids && !ids->isEmpty();
    } else {
      hasComputers = !c.watch(connectionsProvider).connections.isEmpty();
    }
    form = hasComputers ? QStringLiteral("computers") : QStringLiteral("noComputers");
  }
  // The count check lets the first build through and costs little when signed out, where the
  // column is empty anyway.
  if (form == form_ && layout()->count() > 0) return;
  form_ = form;
  auto* column = static_cast<QVBoxLayout*>(layout());
  emptyLayout(column, LeavingWidgets::deletedLater);
  if (form.isEmpty()) return;
  const ThemeData& theme = c.watch(appThemeProvider);
  column->addStretch(1);
  QColor iconInk = theme.colors.primary;
  iconInk.setAlphaF(0.7);
  auto* icon = new QLabel(this);
  icon->setPixmap(glyphPixmap(hasComputers ? Glyph::terminal : Glyph::dns, iconInk, 64, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* title = new QLabel(hasComputers ? dlString(c, QStringLiteral("onbEmptyNoProjects"), QStringLiteral("No projects yet"))
                                        : dlString(c, QStringLiteral("onbEmptyAddFirst"),
                                                   QStringLiteral("Add your first computer")),
                           this);
  title->setObjectName(QStringLiteral("canvas-first-run-title"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-weight:700;font-size:20px;color:%1;").arg(theme.colors.onSurface.name()));
  column->addWidget(title);
  auto* body = new QLabel(
      hasComputers
          ? dlString(c, QStringLiteral("onbEmptyConnectedBody"),
                     QStringLiteral("You're connected. Start a project to spin up a terminal or agent — no need to "
                                    "open one by hand on the computer."))
          : dlString(c, QStringLiteral("onbEmptyAddFirstBody"),
                     QStringLiteral("Connect a computer to run its terminals and agents from here.")),
      this);
  body->setWordWrap(true);
  // A wrapped label centred in a column gets the height of its narrow hint; at its
  // full width it gets the lines it wraps to.
  body->setFixedWidth(420);
  body->setMinimumHeight(body->heightForWidth(420));
  body->setAlignment(Qt::AlignCenter);
  QColor muted = theme.colors.onSurface;
  muted.setAlphaF(0.6);
  body->setStyleSheet(QStringLiteral("color:%1;").arg(rgba(muted, 0.6)));
  column->addWidget(body, 0, Qt::AlignHCenter);
  QPointer<CanvasFirstRunEmpty> self(this);
  // The click comes long after this render, so the handler keeps the container's address rather
  // than the Consumer reference. The container has to outlive this widget.
  ProviderContainer* container = &c.container();
  auto* primary = new AppButton(ButtonVariant::filled, hasComputers ? Glyph::add : Glyph::dns,
                                hasComputers ? dlString(c, QStringLiteral("onbEmptyStartProject"), QStringLiteral("Start a project"))
                                             : dlString(c, QStringLiteral("onbEmptyAddComputer"), QStringLiteral("Add a computer")),
                                this);
  primary->setObjectName(QStringLiteral("canvas-first-run-primary"));
  // hasComputers is captured by value and matches the label drawn on the button; a change of form
  // replaces the button and its handler together.
  connect(primary, &QAbstractButton::clicked, this, [self, hasComputers, container] {
    if (!self) return;
    if (hasComputers) {
      showStartNewWorkSheet(self, *container, {});
    } else {
      (void)AddMachineSheet::show(self);
    }
  });
  column->addWidget(primary, 0, Qt::AlignHCenter);
  if (hasComputers) {
    auto* another = new AppButton(ButtonVariant::text, Glyph::link,
                                  dlString(c, QStringLiteral("onbEmptyAddAnother"), QStringLiteral("Add another computer")),
                                  this);
    another->setObjectName(QStringLiteral("canvas-first-run-another"));
    connect(another, &QAbstractButton::clicked, this, [self] {
      if (self) (void)AddMachineSheet::show(self);
    });
    column->addWidget(another, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  // Comes last so that the widgets added above are already part of the tree.
  applyThemeToTree(this, theme);
}

}  // namespace wendrake
