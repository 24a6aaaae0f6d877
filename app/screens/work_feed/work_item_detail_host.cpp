/*
 * Shows one work item as a page whose body follows the item's state: an embedded terminal, a saved
 * record with a resume dock, a start prompt, or a notice that the item is gone. The page holds
 * just the conversation id and resolves it against the feed on each render, then derives the
 * connection and availability from the result. Body, follow-up panel and plugin section carry a
 * string key, and are rebuilt when that key changes, so ordinary feed updates leave a running
 * terminal alone. The anonymous helpers build the widgets, and the actions launch work through the
 * shared router and the start sheet. The more button opens a bottom sheet that works on copies of
 * the item, so it survives later renders.
 */
#include "app/screens/work_feed/work_item_detail_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/paint_helpers.h"
#include "app/components/progress_spinner.h"
#include "app/components/project_plugins/plugin_row_badges.h"
#include "app/components/themed_text.h"
#include "app/components/work_launch_notices.h"
#include "app/components/work_list/followup_panel.h"
#include "app/components/work_list_controls_sheet.h"
#include "app/providers/session_recap_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_hub_access.h"
#include "app/providers/work_launch_deps.h"
#include "app/providers/work_list_source_provider.h"
#include "app/providers/work_nav_provider.h"
#include "app/screens/connections/connections_screen.h"
#include "app/screens/power_surface.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/work_feed/work_open_sheet.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/providers/l10n_source.h"
#include "app/services/work_list/followups_api.h"
#include "app/services/work_resume/work_launch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kDetailBarIcon = 22;
constexpr int kDetailPagePadding = 16;
constexpr int kDetailLargeIcon = 56;
constexpr int kDetailChipRadius = 4;
constexpr int kDetailBannerRadius = 10;
// These go to QColor::setAlphaF, so they are fractions from 0 to 1, and they replace the alpha of
// the theme colour and do not multiply it.
constexpr double kDetailChipOutlineAlpha = 0.35;
constexpr double kDetailBannerFillAlpha = 0.5;
constexpr double kDetailDividerAlpha = 0.12;
constexpr double kDetailDockBorderAlpha = 0.08;
constexpr double kDetailQuoteBorderAlpha = 0.2;


// Callers take the text style from the stock dark theme but pass the colour as a role, not as a
// concrete value. The object name is left unset when name is empty.
ThemedLabel* detailLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent, const QString& name = {}) {
  auto* label = new ThemedLabel(text, std::move(style), role, parent);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

TextStyle detailStyle(const TextStyle& base, double size, bool bold = false) { return sizedRole(base, size, bold); }

// Works on a copy of the label's current font, so it has to be called after the label has received
// its size and weight.
void detailItalic(QWidget* label) {
  QFont f = label->font();
  f.setItalic(true);
  label->setFont(f);
}

// "ARCHIVED" in small letter-spaced capitals inside a thin outline.
class DetailArchivedChip final : public QWidget, public Themed {
 public:
  explicit DetailArchivedChip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("work-detail-archived"));
    font_ = font();
    font_.setPixelSize(10);
    font_.setBold(true);
    font_.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    const QFontMetrics fm(font_);
    // Measured with the same font and the same literal that paintEvent() draws, leaving 7 px left
    // and right and 3 px above and below. A change to the text has to be made in both places or it
    // will be cut off.
    setFixedSize(fm.horizontalAdvance(QStringLiteral("ARCHIVED")) + 14, fm.height() + 6);
  }
  void applyTheme(const ThemeData& theme) override {
    color_ = theme.mutedText;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A copy is faded for the outline so that the text below is still drawn in the full colour.
    QColor outline = color_;
    outline.setAlphaF(kDetailChipOutlineAlpha);
    paintHairlineBox(p, rect(), outline, Qt::NoBrush, kDetailChipRadius);
    p.setPen(color_);
    p.setFont(font_);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("ARCHIVED"));
  }

 private:
  QFont font_;
  QColor color_ = Qt::gray;
};

// A rounded box in a faint surface fill, or a block with a thin left rule.
class DetailBox final : public QWidget, public Themed {
 public:
  enum class Kind { banner, quote, dock };
  DetailBox(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}
  // Stores the plain colours; the alpha for each kind is applied while painting, so this step is
  // the same for the three kinds.
  void applyTheme(const ThemeData& theme) override {
    text_ = theme.textColor;
    surface_ = theme.colors.surface;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind_) {
      case Kind::banner: {
        QColor fill = surface_;
        fill.setAlphaF(kDetailBannerFillAlpha);
        paintRoundedFill(p, rect(), fill, kDetailBannerRadius);
        break;
      }
      case Kind::quote: {
        QColor rule = text_;
        rule.setAlphaF(kDetailQuoteBorderAlpha);
        // The rule takes the first 2 px at the left. detailQuote() sets a left margin of 12, which
        // keeps its text clear of it.
        p.fillRect(QRect(0, 0, 2, height()), rule);
        break;
      }
      case Kind::dock: {
        QColor rule = text_;
        rule.setAlphaF(kDetailDockBorderAlpha);
        // Only the top edge is drawn, as the dock sits below the scrolling record and needs a line
        // between the two.
        p.fillRect(QRect(0, 0, width(), 1), rule);
        break;
      }
    }
  }

 private:
  Kind kind_;
  // Placeholder colours for a paint that comes before the first applyTheme().
  QColor text_ = Qt::white, surface_ = Qt::black;
};

// A thin line filling the rest of a row.
class DetailRule final : public QWidget, public Themed {
 public:
  explicit DetailRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }
  void applyTheme(const ThemeData& theme) override {
    // The colour is taken afresh from the theme before it is faded, so applying a theme repeatedly
    // gives the same result.
    color_ = theme.textColor;
    color_.setAlphaF(kDetailDividerAlpha);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

 private:
  QColor color_ = Qt::gray;
};

// A heading in capitals with a rule filling the rest of the line, and an optional italic note
// below it. The label is given in normal case and converted here.
QWidget* detailSectionLabel(const QString& label, const std::optional<QString>& note, QWidget* parent) {
  const ThemeData& stock = AppTheme::dark();
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 4);
  column->setSpacing(2);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  TextStyle caps = detailStyle(stock.text.labelSmall, kLabelSmallSize, true);
  caps.letterSpacing = 1.0;
  line->addWidget(detailLabel(label.toUpper(), caps, ColorRole::muted, box), 0);
  line->addWidget(new DetailRule(box), 1, Qt::AlignVCenter);
  column->addLayout(line);
  if (note) {
    auto* text = detailLabel(*note, detailStyle(stock.text.bodySmall, kSmallTextSize), ColorRole::muted, box,
                             QStringLiteral("work-detail-section-note"));
    detailItalic(text);
    column->addWidget(text);
  }
  return box;
}

QWidget* detailRecapField(const QString& label, const QString& value, QWidget* parent, const QString& name) {
  // Blank text, including text made of spaces, gives null and not an empty field, so the caller
  // has to test the result before adding it to a layout.
  if (value.trimmed().isEmpty()) return nullptr;
  const ThemeData& stock = AppTheme::dark();
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(2);
  column->addWidget(detailLabel(label, detailStyle(stock.text.labelMedium, kSmallTextSize, true), ColorRole::muted, box));
  TextStyle body = stock.text.bodyMedium;
  body.height = 1.4;
  // The value's object name is derived from the field's: "work-detail-goal" gives
  // "work-detail-goal-value".
  column->addWidget(detailLabel(value, body, ColorRole::text, box, name + QStringLiteral("-value")));
  return box;
}

// A speaker's name over the quoted text, inside a box that draws its own left rule. The box
// belongs to parent and the labels belong to the box.
QWidget* detailQuote(const QString& speaker, const QString& text, QWidget* parent, const QString& name) {
  const ThemeData& stock = AppTheme::dark();
  auto* box = new DetailBox(DetailBox::Kind::quote, parent);
  box->setObjectName(name);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 2, 0, 2);
  column->setSpacing(2);
  column->addWidget(detailLabel(speaker, detailStyle(stock.text.labelSmall, kLabelSmallSize, true), ColorRole::muted, box));
  TextStyle small = sizedRole(stock.text.bodySmall, kSmallTextSize);
  small.height = 1.4;
  column->addWidget(detailLabel(text, small, ColorRole::text, box, name + QStringLiteral("-text")));
  return box;
}

// The recap of the conversation, or a way to build one.
QWidget* detailRecapSection(ProviderContainer& container, const ResumeItem& item, const SessionRecapState& state,
                            QWidget* parent) {
  // Builds the whole section for one snapshot of the recap state. It does not update itself:
  // ArchivedWorkBody::render() throws it away and calls this again when the state changes.
  const ThemeData& stock = AppTheme::dark();
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("work-detail-recap"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(6);
  column->addWidget(detailSectionLabel(QStringLiteral("Session recap"),
                                       state.recap ? std::optional<QString>(QStringLiteral("Generated from the saved transcript"))
                                                   : std::nullopt,
                                       box));
  // Without a recap the section shows the item's own summary if it has one, then either the reason
  // why nothing can be built or the button to build it, and returns early.
  if (!state.recap) {
    const QString summary = item.summary.value_or(QString()).trimmed();
    if (!summary.isEmpty())
      column->addWidget(detailLabel(summary, stock.text.bodyMedium, ColorRole::text, box, QStringLiteral("work-detail-summary")));
    // With no saved transcript there is nothing to build from, so the message takes the place of
    // the button.
    if (state.noTranscript) {
      column->addWidget(detailLabel(
          QStringLiteral("No saved transcript for this session, so there is nothing to reconstruct."),
          sizedRole(stock.text.bodySmall, kSmallTextSize), ColorRole::muted, box, QStringLiteral("work-detail-no-transcript")));
    } else {
      auto* build = new AppButton(ButtonVariant::outlined, Glyph::book,
                                  state.building ? QStringLiteral("Reading the transcript\u2026") : QStringLiteral("Build recap"),
                                  box);
      build->setObjectName(QStringLiteral("work-detail-build-recap"));
      build->setBusy(state.building);
      // Disabled while a build is running and also while the state is still loading, so a press
      // cannot ask for a second build during either.
      build->setEnabled(!state.building && !state.loading);
      // The id is copied because item is a reference that may be gone when the button is pressed.
      // The container is held as a plain pointer and has to outlive this box.
      const QString id = item.conversationId;
      ProviderContainer* scope = &container;
      QObject::connect(build, &QAbstractButton::clicked, box, [scope, id] { scope->read(sessionRecapProvider(id)).buildRecap(); });
      column->addWidget(build, 0, Qt::AlignLeft);
    }
    // Shown in addition to the button, which is enabled again once building has ended, so the user
    // can try once more.
    if (state.error) {
      column->addWidget(detailLabel(QStringLiteral("Couldn't reconstruct this session. The transcript is still saved."),
                                    sizedRole(stock.text.bodySmall, kSmallTextSize), ColorRole::error, box,
                                    QStringLiteral("work-detail-recap-error")));
    }
    return box;
  }
  // The early return above guarantees that the recap is set from here on.
  const SessionRecap& recap = *state.recap;
  // The value members are references into recap, so the table is good only within this call. The
  // first string is the localisation key, the second its default text and the last the widget's
  // object name.
  const struct {
    const char* key;
    const char* label;
    const QString& value;
    const char* name;
  } fields[] = {
      {"workItemDetailHostGoal", "Goal", recap.goal, "work-detail-goal"},
      {"workItemDetailHostProgress", "Progress", recap.progress, "work-detail-progress"},
      {"workItemDetailHostWhereItStopped", "Where it stopped", recap.stoppedAt, "work-detail-stopped"},
  };
  for (const auto& f : fields) {
    if (QWidget* w = detailRecapField(dlString(container, QString::fromLatin1(f.key), QString::fromLatin1(f.label)), f.value,
                                      box, QString::fromLatin1(f.name)))
      column->addWidget(w);
  }
  // hasExchange() guards the two dereferences below; without it, a recap lacking either side would
  // be read through an empty optional.
  if (recap.hasExchange()) {
    column->addWidget(detailSectionLabel(QStringLiteral("Last exchange"), std::nullopt, box));
    column->addWidget(detailQuote(QStringLiteral("You"), *recap.user, box, QStringLiteral("work-detail-quote-user")));
    column->addWidget(detailQuote(QStringLiteral("Agent"), *recap.agent, box, QStringLiteral("work-detail-quote-agent")));
  }
  return box;
}

// Resume in a new pane when the machine is there, else a way to check it.
QWidget* detailResumeDock(ProviderContainer& container, const ResumeItem& item, const std::optional<Connection>& connection,
                          bool resumable, QWidget* parent) {
  const ThemeData& stock = AppTheme::dark();
  // Both conditions are needed: a resumable item whose machine has no connection still gets the
  // button for checking the connection.
  const bool ready = resumable && connection.has_value();
  auto* dock = new DetailBox(DetailBox::Kind::dock, parent);
  dock->setObjectName(QStringLiteral("work-detail-dock"));
  auto* column = new QVBoxLayout(dock);
  column->setContentsMargins(kDetailPagePadding, 12, kDetailPagePadding, 12);
  column->setSpacing(6);
  AppButton* button = nullptr;
  // The handlers use the dock as the context for opening other views, so they hold it through a
  // guarded pointer and do nothing once it has been destroyed.
  QPointer<QWidget> guard(dock);
  ProviderContainer* scope = &container;
  if (ready) {
    button = new AppButton(ButtonVariant::filled, Glyph::refresh,
                           dlString(container, QStringLiteral("workItemDetailHostResumeInNewPane"), QStringLiteral("Resume in new pane")),
                           dock);
    // Copied out of the optional, since the handler runs long after the reference passed to this
    // function has ended.
    const Connection conn = *connection;
    QObject::connect(button, &QAbstractButton::clicked, dock, [guard, scope, conn, item] {
      // Logged ahead of the tests below, so a press is recorded even when there is no router to
      // launch with.
      WorkLaunch::logTriage(QStringLiteral("continue"), item, QStringLiteral("detail"));
      PaneOpenRouter* router = scope->read(paneOpenRouterProvider);
      if (!router || !guard) return;
      spawn(
          WorkLaunch::continueWork(workLaunchViewFor(guard), workLaunchDeps(*scope), *router, conn, item, false, true),
          "work_detail.resume");
    });
  } else {
    button = new AppButton(ButtonVariant::outlined, Glyph::troubleshoot,
                           dlString(container, QStringLiteral("workItemDetailHostCheckConnection"), QStringLiteral("Check connection")),
                           dock);
    QObject::connect(button, &QAbstractButton::clicked, dock, [guard] {
      if (guard) pushConnectionsScreen(guard);
    });
  }
  button->setObjectName(QStringLiteral("work-detail-resume"));
  column->addWidget(button);
  // For a machine named "studio" the ready text is "Resuming creates a new pane on studio. This
  // record stays closed."; otherwise it names the machine that resuming needs.
  const QString caption = ready ? QStringLiteral("Resuming creates a new pane on ") + item.machine + QStringLiteral(". This record stays closed.")
                                : QStringLiteral("Resuming needs ") + item.machine + QStringLiteral(". This record stays here either way.");
  auto* note = detailLabel(caption, sizedRole(stock.text.bodySmall, kSmallTextSize), ColorRole::muted, dock,
                           QStringLiteral("work-detail-dock-caption"));
  note->setAlignment(Qt::AlignHCenter);
  column->addWidget(note);
  return dock;
}

QWidget* detailScroll(QWidget* content, QWidget* parent) {
  auto* scroll = edgeScrollArea(parent);
  // The scroll area takes ownership of content. With a null parent the result has no owner until
  // the caller places it, as setBody() does.
  scroll->setWidget(content);
  return scroll;
}

// The body for an item with no pane and no saved session to return to. It comes back without a
// parent, and setBody() adopts it.
QWidget* detailNoSurfaceBody(ProviderContainer& container, const ResumeItem& item, const std::optional<Connection>& connection) {
  const ThemeData& stock = AppTheme::dark();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("work-detail-nothing"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kDetailPagePadding, 48, kDetailPagePadding, 24);
  column->setSpacing(16);
  column->addWidget(new GlyphView(Glyph::playCircleFilled, ColorRole::primary, kDetailLargeIcon, page), 0, Qt::AlignHCenter);
  auto* title = detailLabel(QStringLiteral("Nothing running yet"), sizedRole(stock.text.titleMedium, kTitleTextSize, true),
                            ColorRole::text, page);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  auto* start = new AppButton(ButtonVariant::filled, Glyph::add,
                              dlString(container, QStringLiteral("workItemDetailHostStart"), QStringLiteral("Start")), page);
  start->setObjectName(QStringLiteral("work-detail-start"));
  // Without a connection the button stays visible but disabled, and no handler is attached to it.
  start->setEnabled(connection.has_value());
  if (connection) {
    ProviderContainer* scope = &container;
    // The id and the folder are copied so that the handler does not refer to the item or
    // connection of the render that built this page.
    const QString connectionId = connection->id;
    const std::optional<QString> cwd = item.cwd;
    QObject::connect(start, &QAbstractButton::clicked, page, [page, scope, connectionId, cwd] {
      StartNewWorkRequest request;
      request.connectionId = connectionId;
      request.cwd = cwd;
      showStartNewWorkSheet(page, *scope, std::move(request));
    });
  }
  column->addWidget(start, 0, Qt::AlignHCenter);
  column->addStretch();
  return detailScroll(page, nullptr);
}

// The body for an id that is not in the feed. It has no parent until setBody() adopts it, and back
// has to be callable, since it is invoked without a test.
QWidget* detailMissingBody(ProviderContainer& container, std::function<void()> back) {
  const ThemeData& stock = AppTheme::dark();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("work-detail-missing"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  // This stretch and the one at the end share the spare height and so centre the content
  // vertically.
  column->addStretch();
  column->addWidget(new GlyphView(Glyph::history, ColorRole::muted, kDetailLargeIcon, page), 0, Qt::AlignHCenter);
  auto* title = detailLabel(dlString(container, QStringLiteral("workItemDetailHostThisWorkItemIsn"),
                                     QStringLiteral("This work item isn't in the current list")),
                            sizedRole(stock.text.titleMedium, kTitleTextSize, true), ColorRole::text, page);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  auto* note = detailLabel(dlString(container, QStringLiteral("workItemDetailHostItMayHaveSettled"),
                                    QStringLiteral("It may have settled or scrolled out. Search Work to find it.")),
                           stock.text.bodyMedium, ColorRole::muted, page);
  note->setAlignment(Qt::AlignHCenter);
  column->addWidget(note);
  auto* button = new AppButton(ButtonVariant::text, Glyph::close,
                               dlString(container, QStringLiteral("workItemDetailHostBackToWork"), QStringLiteral("Back to Work")), page);
  button->setObjectName(QStringLiteral("work-detail-back-to-work"));
  QObject::connect(button, &QAbstractButton::clicked, page, [back = std::move(back)] { back(); });
  column->addWidget(button, 0, Qt::AlignHCenter);
  column->addStretch();
  return page;
}

QWidget* detailInfoRow(Glyph glyph, const QString& label, const QString& value, QWidget* parent) {
  const ThemeData& stock = AppTheme::dark();
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("work-detail-info:") + label);
  // Label and value are joined, so assistive tools read a row such as "Machine studio" as one
  // piece.
  row->setAccessibleName(label + u' ' + value);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(20, 4, 20, 4);
  line->setSpacing(16);
  line->addWidget(new GlyphView(glyph, ColorRole::muted, 18, row), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(detailLabel(label, sizedRole(stock.text.labelSmall, kLabelSmallSize), ColorRole::muted, row));
  auto* v = detailLabel(value, stock.text.bodyMedium, ColorRole::text, row, QStringLiteral("value"));
  // Long values are shortened to fit and not wrapped, so a long path or name does not widen the
  // sheet.
  v->setElided(true);
  texts->addWidget(v);
  line->addLayout(texts, 1);
  return row;
}

QWidget* detailSheetDivider(QWidget* parent) {
  auto* rule = new DetailRule(parent);
  rule->setContentsMargins(0, 4, 0, 4);
  return rule;
}

}  // namespace

// Rounds down at each step and switches unit by whole days from the second day on. Less than two
// minutes, and also a time in the future from clock differences between machines, reads "just
// now": 119 seconds is 1 whole minute, 120 seconds gives "2 minutes ago".
QString workItemElapsedPhrase(const QDateTime& now, const QDateTime& t) {
  const qint64 secs = t.secsTo(now);
  const qint64 minutes = secs / 60;
  if (minutes < 2) return QStringLiteral("just now");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" minutes ago");
  const qint64 hours = secs / 3600;
  const qint64 days = secs / 86400;
  // Adds the plural s for any count but one, so 3600 seconds gives "1 hour ago" and 7200 gives "2
  // hours ago".
  auto phrase = [](qint64 count, const char* unit) {
    return QString::number(count) + u' ' + QString::fromLatin1(unit) + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" ago");
  };
  if (hours < 24) return phrase(hours, "hour");
  if (days < 7) return phrase(days, "day");
  // Weeks run up to day 59, which gives "8 weeks ago", and day 60 starts months at "2 months ago".
  // Months count as 30 days and years as 365, so day 364 reads "12 months ago" and day 365 "1 year
  // ago".
  if (days < 60) return phrase(days / 7, "week");
  if (days < 365) return phrase(days / 30, "month");
  return phrase(days / 365, "year");
}

// Formats t in the time zone it carries, so the caller converts to local time first. Days below
// ten get no leading zero.
QString workItemAbsoluteDate(const QDateTime& t) {
  // English month names whatever the system's locale, as the rest of the record reads.
  return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(t, QStringLiteral("d MMM yyyy"));
}

// Finds the list row for the item's pane and collects what the follow-up panel needs. Gives
// nothing when the item has no pane, when no row matches, or when the matching row has no
// follow-ups.
std::optional<WorkItemFollowupInputs> workItemFollowupInputs(const WorkListSourceData& source, const ResumeItem& item) {
  if (!item.paneId || item.paneId->isEmpty()) return std::nullopt;
  for (const WorkListItem& row : source.items) {
    // The machine is compared as well, because two machines can use the same pane id. Wrapping
    // item.machine in an optional makes a row without a machine count as different.
    if (row.paneId != item.paneId || row.machine != std::optional<QString>(item.machine)) continue;
    // The first matching row settles the answer; later rows for the same pane are not looked at.
    if (row.followups.isEmpty()) return std::nullopt;
    WorkItemFollowupInputs inputs;
    inputs.candidates.assign(row.followups.begin(), row.followups.end());
    inputs.paneKey = row.paneKey;
    const QString ending = u':' + *item.paneId;
    // The node is the pane key without its trailing colon and pane id: with pane "%5", the key
    // "studio:%5" gives "studio". A key that does not end that way leaves node unset.
    if (row.paneKey && row.paneKey->endsWith(ending)) inputs.node = row.paneKey->chopped(ending.size());
    return inputs;
  }
  return std::nullopt;
}

void openWorkItemDetail(QWidget* context, const QString& conversationId) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  // Both are checked before the selection changes, so a failed call does not leave an item
  // selected without a page showing it.
  if (!navigator || !container) return;
  container->read(workNavProvider).select(conversationId);
  (void)navigator->push(new WorkItemDetailHost(conversationId), QString::fromLatin1(kWorkItemDetailPageName));
}

// Builds the parts that stay for the page's life: the title bar, the sections column and the slot
// for the body. They hold no item data until render() resolves the id.
WorkItemDetailHost::WorkItemDetailHost(QString itemId, QWidget* parent) : ScopedView(parent), itemId_(std::move(itemId)) {
  setObjectName(QStringLiteral("work-item-detail"));
  // A pushed page covers the one below it.
  setAutoFillBackground(true);
  const ThemeData& stock = AppTheme::dark();
  auto* outer = edgeColumn(this, 0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("work-detail-bar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  auto* back = new AppButton(ButtonVariant::text, Glyph::close, QStringLiteral("Back"), bar);
  back->setObjectName(QStringLiteral("work-detail-back"));
  connect(back, &QAbstractButton::clicked, this, [this] { _back(); });
  row->addWidget(back);
  title_ = new ThemedLabel(QString(), sizedRole(stock.text.titleLarge, kTitleTextSize + 2, true), ColorRole::text, bar);
  title_->setObjectName(QStringLiteral("work-detail-title"));
  title_->setElided(true);
  row->addWidget(title_, 1);
  more_ = new QToolButton(bar);
  more_->setObjectName(QStringLiteral("work-detail-more"));
  more_->setAutoRaise(true);
  more_->setCursor(Qt::PointingHandCursor);
  more_->setIconSize(QSize(kDetailBarIcon, kDetailBarIcon));
  connect(more_, &QToolButton::clicked, this, [this] { _showSubstrateSheet(); });
  row->addWidget(more_);
  outer->addWidget(bar);
  // Holds the follow-up panel and the plugin section between the bar and the body. It stays
  // outside the body slot, so both survive a change of body.
  sections_ = new QVBoxLayout;
  sections_->setContentsMargins(kDetailPagePadding, 0, kDetailPagePadding, 0);
  sections_->setSpacing(8);
  outer->addLayout(sections_);
  bodySlot_ = edgeColumn();
  outer->addLayout(bodySlot_, 1);
  // Comes last because render() uses title_, more_, sections_ and bodySlot_ without checking them.
  bindScope();
}

WorkItemDetailHost::~WorkItemDetailHost() = default;

// The unchecked cast holds because updateFollowups() is the one place that assigns followups_, and
// it assigns a FollowupPanel. The result is null while there is no panel.
FollowupPanel* WorkItemDetailHost::followupPanel() const { return static_cast<FollowupPanel*>(followups_.data()); }

// Returns a copy of the first item with this id, so item_ does not point into feed state that the
// next update replaces.
std::optional<ResumeItem> WorkItemDetailHost::_resolve(const WorkFeedState& feed, const QString& id) {
  for (const ResumeItem& item : feed.items)
    if (item.conversationId == id) return item;
  return std::nullopt;
}

// Replaces the body and records the key that render() compares next time. The new body must not be
// null; it is adopted by this page.
void WorkItemDetailHost::setBody(QWidget* body, const QString& key) {
  if (body_) {
    bodySlot_->removeWidget(body_);
    // The old body is hidden at once, but deleted from the event loop, as one of its own handlers
    // may still be running. Without the hide it could be seen beside the new one until then.
    body_->hide();
    body_->deleteLater();
  }
  body_ = body;
  bodyKey_ = key;
  body->setParent(this);
  bodySlot_->addWidget(body, 1);
}

// Runs again on theme and feed changes. It resolves the item, derives the connection and
// availability, updates the two panels, and swaps the body only if its key differs from bodyKey_.
void WorkItemDetailHost::render(Consumer& c) {
  ProviderContainer& container = c.container();
  const ThemeData& theme = c.watch(appThemeProvider);
  more_->setIcon(QIcon(glyphPixmap(Glyph::moreVert, theme.iconColor, kDetailBarIcon, devicePixelRatioF())));
  more_->setToolTip(dlString(c, QStringLiteral("workItemDetailHostMore"), QStringLiteral("More")));
  const WorkFeedState& feed = c.watch(workFeedProvider);
  item_ = _resolve(feed, itemId_);
  if (!item_) {
    // Clearing these together with item_ keeps _showSubstrateSheet() from opening on data of an
    // item that is gone.
    availability_.reset();
    connection_.reset();
    title_->setText(dlString(c, QStringLiteral("workItemDetailHostWorkItem"), QStringLiteral("Work item")));
    more_->setVisible(false);
    if (followups_) followups_->deleteLater();
    if (plugins_) plugins_->deleteLater();
    // With the keys cleared, an item that returns to the feed gets new panels, even if the old
    // ones are still waiting for their deferred deletion.
    followupsKey_.clear();
    pluginsKey_.clear();
    // The feed may change many times while the item is absent; this keeps the notice page and does
    // not rebuild it each time.
    if (bodyKey_ != QLatin1String("missing")) {
      QPointer<WorkItemDetailHost> self(this);
      setBody(detailMissingBody(container, [self] {
                if (self) self->_back();
              }),
              QStringLiteral("missing"));
    }
    return;
  }
  // Refers to item_, which stays unchanged until the next render. Anything that outlives this call
  // has to copy from it.
  const ResumeItem& item = *item_;
  title_->setText(item.title);
  more_->setVisible(true);
  connection_ = WorkLaunch::connectionForMachine(workLaunchDeps(container), item.machine);
  const bool connected = connection_.has_value();
  // Only a definite false counts as a missing pane, since an empty optional also compares unequal
  // to false. Without a connection the tree is not asked at all.
  const bool panePresent =
      connected && WorkLaunch::paneExistsInTree(workLaunchDeps(container), *connection_, item) != false;
  const WorkAvailability availability = availabilityFor(item, connected, panePresent);
  availability_ = availability;
  updateFollowups(c, item);
  updatePlugins(container, item);

  // Each case builds its key from what its body depends on and leaves early if that key is already
  // showing.
  switch (availability) {
    case WorkAvailability::live: {
      // The key consists of the conversation and pane ids, so a new title or summary leaves the
      // running terminal in place, while a move to another pane creates a new one.
      const QString key = QStringLiteral("work-detail-") + item.conversationId + u'-' + item.paneId.value_or(QString());
      if (bodyKey_ == key) break;
      TerminalScreenParams params;
      // Dereferenced without a check, which relies on availabilityFor() giving live only when
      // connected is true.
      params.connectionId = connection_->id;
      params.sessionName = item.sessionName;
      if (item.windowIndex) {
        bool ok = false;
        const int index = item.windowIndex->toInt(&ok, 10);
        // An index that is not a decimal number is dropped, and the terminal is then opened
        // without a window index.
        if (ok) params.lastWindowIndex = index;
      }
      params.lastPaneId = item.paneId;
      params.embedded = true;
      // The detail page shows its terminal whenever it is up; the wall's focus is
      // about the wall's own tiles.
      params.hostFocused = true;
      // The page has its own title row; the hoisted header never showed over it.
      params.headerPlacement = PaneHeaderPlacement::none;
      params.hostManagedGeometry = false;
      params.warmHandoff = false;
      auto* terminal = new TerminalScreen(std::move(params));
      terminal->setObjectName(key);
      setBody(terminal, key);
      break;
    }
    case WorkAvailability::resumable:
    case WorkAvailability::offline: {
      // Rebuilt when anything it shows changed; its recap follows its own holder.
      const QString key = QStringLiteral("archived:") + item.conversationId + u':' +
                          QString::number(qHash(item.title) ^ qHash(item.summary.value_or(QString()))) + u':' +
                          QString::number(item.lastActivityMs) + u':' + (connected ? connection_->id : QString()) + u':' +
                          QString::number(int(availability));
      // The connection id and the availability are part of the key, so a machine that comes back
      // replaces the page and its dock, even when the record itself is the same.
      if (bodyKey_ == key) break;
      setBody(new ArchivedWorkBody(item, connection_, availability == WorkAvailability::resumable), key);
      break;
    }
    case WorkAvailability::noSurface: {
      // Includes the connection id because the Start button is enabled and wired up only when the
      // page is built. A connection that appears later changes the key and brings a working
      // button.
      const QString key = QStringLiteral("nothing:") + item.conversationId + u':' + (connected ? connection_->id : QString());
      if (bodyKey_ == key) break;
      setBody(detailNoSurfaceBody(container, item, connection_), key);
      break;
    }
  }
}

// Creates the follow-up panel once there is something to show for the pane, and afterwards only
// feeds it new candidates.
void WorkItemDetailHost::updateFollowups(Consumer& c, const ResumeItem& item) {
  std::optional<WorkItemFollowupInputs> inputs;
  // The list source is watched only for items that have a pane, so others do not render again when
  // that list changes.
  if (item.paneId && !item.paneId->isEmpty()) inputs = workItemFollowupInputs(c.watch(workListSourceProvider), item);
  // One panel per pane for the page's life, so a settled panel stays settled.
  const QString key = item.machine + u'/' + item.paneId.value_or(QString());
  if (followups_ && followupsKey_ == key) {
    // When the row or its follow-ups disappear, the panel stays and receives an empty list, so its
    // own state is kept.
    followupPanel()->setCandidates(inputs ? inputs->candidates : std::vector<WorkFollowup>{});
    return;
  }
  if (!inputs) return;
  if (followups_) {
    followups_->hide();
    followups_->deleteLater();
  }
  // The calls run long after this render, so they hold the container and not the Consumer. The
  // container has to outlive the panel.
  ProviderContainer* scope = &c.container();
  FollowupPanelCalls calls;
  // The lambda is a plain function that hands back the task and not a coroutine itself, so its
  // capture is read before it returns and not from a suspended frame.
  calls.accept = [scope](std::vector<WorkFollowup> candidates, std::optional<QString> node, QString paneId,
                         std::optional<QString> paneKey, QString sourceTitle) -> QCoro::Task<bool> {
    return acceptFollowups(workHubAccess(*scope), std::move(candidates), std::move(node), std::move(paneId),
                           std::move(paneKey), std::move(sourceTitle));
  };
  calls.dismiss = [scope](std::optional<QString> paneKey) -> QCoro::Task<void> {
    return dismissFollowups(workHubAccess(*scope), std::move(paneKey));
  };
  followups_ = new FollowupPanel(inputs->candidates, inputs->paneKey, inputs->node, item.paneId.value_or(QString()),
                                 item.title, std::move(calls), this);
  followupsKey_ = key;
  // Index 0 puts the panel above the plugin section, which updatePlugins() appends at the end,
  // whichever of the two was created first.
  sections_->insertWidget(0, followups_);
}

void WorkItemDetailHost::updatePlugins(ProviderContainer& container, const ResumeItem& item) {
  const QString root = item.cwd.value_or(QString());
  // Machine, folder and pane decide the section's content. The newline keeps the parts apart, so
  // that joining different values does not easily give the same key.
  const QString key = item.machine + u'\n' + root + u'\n' + item.paneId.value_or(QString());
  // The same key leaves the section untouched, so whatever it shows or has open is not reset by a
  // feed update.
  if (plugins_ && pluginsKey_ == key) return;
  if (plugins_) {
    plugins_->hide();
    plugins_->deleteLater();
  }
  plugins_ = makeWorkItemPluginSection(container, item.machine, root, item.paneId, this);
  pluginsKey_ = key;
  sections_->addWidget(plugins_);
}

void WorkItemDetailHost::_back() {
  Navigator* navigator = Navigator::of(this);
  // Pops only when this page is the current one and another lies below it. In other cases, such as
  // being the only page, closing goes through the navigation state instead.
  if (navigator && navigator->depth() > 1 && navigator->isCurrent(this)) {
    navigator->pop();
    return;
  }
  if (ProviderContainer* container = ProviderScope::of(this)) container->read(workNavProvider).closeDetail();
}

void WorkItemDetailHost::_showSubstrateSheet() {
  ProviderContainer* scope = ProviderScope::of(this);
  OverlayHost* host = OverlayHost::of(this);
  // The item and its availability are both unset before the first render and while the item is
  // missing, and then there is nothing to show.
  if (!scope || !host || !item_ || !availability_) return;
  ProviderContainer& container = *scope;
  // The sheet and its handlers work on copies, because a render while the sheet is open may
  // replace or clear item_ and availability_.
  const ResumeItem item = *item_;
  const WorkAvailability availability = *availability_;
  const std::optional<Connection> connection =
      WorkLaunch::connectionForMachine(workLaunchDeps(container), item.machine);
  // Forking and starting fresh are for items whose session is not running here, and both need a
  // connection to launch on. Live items get just the information rows and the actions below them.
  const bool offered = (availability == WorkAvailability::resumable || availability == WorkAvailability::offline) &&
                       connection.has_value();
  const ThemeData& theme = container.read(appThemeProvider);
  // The page may be destroyed while the sheet is open, so handlers that need it as context test
  // this pointer first.
  QPointer<WorkItemDetailHost> page(this);

  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("work-detail-sheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(0);
  column->addWidget(makeSheetDragHandle(sheet));
  QPointer<QWidget> sheetGuard(sheet);
  // Shared by the rows of the sheet. The guard covers a sheet that is already gone when a handler
  // runs.
  auto closeSheet = [sheetGuard] {
    if (sheetGuard) OverlayHost::close(sheetGuard);
  };
  if (offered) {
    WorkTriageOptions overridden;
    // Both actions below turn down the plain resume, and are logged with this flag set, unlike the
    // dock's "continue" entry.
    overridden.overridden = true;
    if (item.canFork()) {
      auto* fork = new WorkSheetActionRow(
          Glyph::merge, dlString(container, QStringLiteral("workItemDetailHostForkThisWork"), QStringLiteral("Fork this work")),
          QStringLiteral("Start from this history without touching the record"),
          [=] {
            // The sheet is closed before the launch, which takes the page as its context and not
            // the sheet.
            closeSheet();
            WorkLaunch::logTriage(QStringLiteral("fork"), item, QStringLiteral("detail"), overridden);
            PaneOpenRouter* router = scope->read(paneOpenRouterProvider);
            if (!router || !page) return;
            spawn(WorkLaunch::launchAgentMode(workLaunchViewFor(page), workLaunchDeps(*scope), *router, *connection,
                                              item, QStringLiteral("fork")),
                  "work_detail.fork");
          },
          sheet);
      fork->setObjectName(QStringLiteral("work-detail-fork"));
      column->addWidget(fork);
    }
    auto* fresh = new WorkSheetActionRow(
        Glyph::add, workStartFreshTitle(item),
        dlString(container, QStringLiteral("workItemDetailHostANewSessionNone"), QStringLiteral("A new session, none of this context")),
        [=] {
          closeSheet();
          WorkLaunch::logTriage(QStringLiteral("new"), item, QStringLiteral("detail"), overridden);
          // Tested after logging, so the choice is recorded even if the page has gone and no start
          // sheet can be shown.
          if (!page) return;
          StartNewWorkRequest request;
          request.connectionId = connection->id;
          request.cwd = item.cwd;
          showStartNewWorkSheet(page, *scope, std::move(request));
        },
        sheet);
    fresh->setObjectName(QStringLiteral("work-detail-fresh"));
    column->addWidget(fresh);
    column->addWidget(detailSheetDivider(sheet));
  }
  auto* heading = detailLabel(dlString(container, QStringLiteral("workItemDetailHostInfrastructure"), QStringLiteral("Infrastructure")),
                              sizedRole(theme.text.titleSmall, kBodyTextSize, true), ColorRole::text, sheet);
  heading->setContentsMargins(20, 12, 20, 4);
  column->addWidget(heading);
  // The project and session rows are left out when unknown, while machine, window and pane, and
  // state are present for any item.
  if (const auto repo = item.repo()) column->addWidget(detailInfoRow(Glyph::folder, QStringLiteral("Project"), *repo, sheet));
  column->addWidget(detailInfoRow(Glyph::computer, QStringLiteral("Machine"), item.machine, sheet));
  if (item.sessionName) column->addWidget(detailInfoRow(Glyph::terminal, QStringLiteral("Session"), *item.sessionName, sheet));
  // Stands for an unknown window or pane: with no window index and pane "%5" the row reads a dash,
  // a middle dot and "%5".
  const QString dash = QStringLiteral("\u2014");
  column->addWidget(detailInfoRow(Glyph::layers, QStringLiteral("Window \u00B7 Pane"),
                                  item.windowIndex.value_or(dash) + QStringLiteral(" \u00B7 ") + item.paneId.value_or(dash), sheet));
  column->addWidget(detailInfoRow(Glyph::info, QStringLiteral("State"), item.liveness + QStringLiteral(" \u00B7 ") + item.runState, sheet));
  if (item.resumeCommand) {
    column->addWidget(detailSheetDivider(sheet));
    // Copied out of the item, so the same text is shown in the row and put on the clipboard.
    const QString command = *item.resumeCommand;
    auto* copy = new WorkSheetActionRow(
        Glyph::paste, dlString(container, QStringLiteral("workItemDetailHostCopyResumeCommand"), QStringLiteral("Copy resume command")),
        command,
        [=] {
          // Copied as plain text, never run.
          if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(command);
          closeSheet();
        },
        sheet);
    copy->setObjectName(QStringLiteral("work-detail-copy-resume"));
    column->addWidget(copy);
  }
  column->addWidget(detailSheetDivider(sheet));
  auto* raw = new WorkSheetActionRow(
      Glyph::terminal, dlString(container, QStringLiteral("workItemDetailHostBrowseRawPanes"), QStringLiteral("Browse raw panes")),
      dlString(container, QStringLiteral("workItemDetailHostAdvancedInfrastructureView"), QStringLiteral("Advanced infrastructure view")),
      [=] {
        closeSheet();
        if (page) (void)openPanePowerSurface(page);
      },
      sheet);
  raw->setObjectName(QStringLiteral("work-detail-raw-panes"));
  column->addWidget(raw);
  // Applied after the last row has been added, so that the whole tree gets its colours before it
  // is shown.
  applyThemeToTree(sheet, theme);
  (void)host->showModalBottomSheet(sheet);
}

// Shows a fixed copy of the item, so changes to the record reach the screen when the host builds a
// new body under a new key. Only the recap follows its provider while this body lives.
ArchivedWorkBody::ArchivedWorkBody(ResumeItem item, std::optional<Connection> connection, bool resumable, QWidget* parent)
    : ScopedView(parent), item_(std::move(item)), connection_(std::move(connection)), resumable_(resumable) {
  setObjectName(QStringLiteral("work-detail-archived-body"));
  const ThemeData& stock = AppTheme::dark();
  auto* outer = edgeColumn(this, 0);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kDetailPagePadding, 12, kDetailPagePadding, 16);
  column->setSpacing(6);
  column->addWidget(new DetailArchivedChip(page), 0, Qt::AlignLeft);
  // The hub sends 0 when it does not know; 1970 would be a wrong date, not a date.
  if (item_.lastActivityMs > 0) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(item_.lastActivityMs).toLocalTime();
    // Taken once while building, so the elapsed phrase does not move on while the page stays open.
    // Both times are made local so that the date shown is the user's.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis()).toLocalTime();
    const QString when = (resumable_ ? QStringLiteral("Ended") : QStringLiteral("Last seen")) + u' ' +
                         workItemAbsoluteDate(t) + QStringLiteral(" \u00B7 ") + workItemElapsedPhrase(now, t);
    column->addWidget(detailLabel(when, stock.text.bodyMedium, ColorRole::muted, page, QStringLiteral("work-detail-when")));
  }
  // Only the parts that are known are joined, so no separator is left over. With a machine
  // "studio" and no project the line is just "studio".
  QStringList place;
  if (!item_.machine.isEmpty()) place << item_.machine;
  if (const auto repo = item_.repo(); repo && !repo->isEmpty()) place << *repo;
  column->addWidget(detailLabel(place.join(QStringLiteral(" \u00B7 ")), sizedRole(stock.text.bodySmall, kSmallTextSize),
                                ColorRole::muted, page, QStringLiteral("work-detail-place")));
  // Shown for items that cannot be resumed now, next to "Last seen" instead of "Ended" above,
  // since the session's end is not known.
  if (!resumable_) {
    auto* banner = new DetailBox(DetailBox::Kind::banner, page);
    banner->setObjectName(QStringLiteral("work-detail-unreachable"));
    auto* line = new QHBoxLayout(banner);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(8);
    line->addWidget(new GlyphView(Glyph::cloudOff, ColorRole::muted, 16, banner), 0, Qt::AlignTop);
    line->addWidget(detailLabel(item_.machine + QStringLiteral(" can't be reached. Its session may still be running \u2014 this record is what we saved."),
                                sizedRole(stock.text.bodySmall, kSmallTextSize), ColorRole::muted, banner),
                    1);
    column->addWidget(banner);
  }
  recapSlot_ = edgeColumn();
  column->addLayout(recapSlot_);
  column->addStretch();
  // The record scrolls and takes the spare height. The dock is added to the outer column later, so
  // it stays visible below the scroll area.
  outer->addWidget(detailScroll(page, this), 1);
  dockHolder_ = outer;
  bindScope();
}

void ArchivedWorkBody::render(Consumer& c) {
  ProviderContainer& container = c.container();
  // The dock needs the container, which is first at hand here. It depends only on values fixed at
  // construction, so it is built once.
  if (!dock_) {
    dock_ = detailResumeDock(container, item_, connection_, resumable_, this);
    dockHolder_->addWidget(dock_);
  }
  // The watch brings render() back when loading, building, an error or a finished recap changes
  // the state.
  const SessionRecapState& state = c.watch(sessionRecapProvider(item_.conversationId));
  if (recap_) {
    recapSlot_->removeWidget(recap_);
    recap_->hide();
    // Deferred because the press on the build button inside this section can be what led to this
    // render; deleting it directly could destroy the button during its own click.
    recap_->deleteLater();
  }
  // Built without a parent; addWidget() then hands it to the page that owns the slot's layout.
  recap_ = detailRecapSection(container, item_, state, nullptr);
  recapSlot_->addWidget(recap_);
}

}  // namespace wendrake
