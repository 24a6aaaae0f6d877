/*
 * Builds a bordered list of candidates and runs the calls that accept or dismiss them. State lives
 * in plain members (candidates, expanded ids, busy, hidden), and rebuild() drops the old widgets
 * and makes new ones from them, so a handler changes a member and then rebuilds. A button press
 * goes through _accept or _dismiss, which raise the busy flag and spawn a coroutine; the coroutine
 * awaits the hub call, checks that the panel still lives, lowers the flag and rebuilds.
 */
#include "app/components/work_list/followup_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/layout_emptying.h"
#include "app/components/paint_helpers.h"
#include "app/components/tappable.h"
#include "app/components/themed_text.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kFollowupPanelRadius = 12;
constexpr int kFollowupPanelPadding = 12;
constexpr int kFollowupSparkleSize = 16;

// A small text in the primary colour that toggles a candidate's reason.
class FollowupWhyLabel final : public Tappable<ThemedLabel> {
 public:
  FollowupWhyLabel(const QString& text, TextStyle style, std::function<void()> tap, QWidget* parent)
      : Tappable(text, std::move(style), ColorRole::primary, parent) {
    onTap = std::move(tap);
    setCursor(Qt::PointingHandCursor);
  }
};

}  // namespace

QString followupHeading(int count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" follow-up") : QStringLiteral(" follow-ups")) +
         QStringLiteral(" found");
}

FollowupPanel::FollowupPanel(std::vector<WorkFollowup> candidates, std::optional<QString> paneKey,
                             std::optional<QString> node, QString paneId, QString sourceTitle, FollowupPanelCalls calls,
                             QWidget* parent)
    : WorkListWidget(parent),
      candidates_(std::move(candidates)),
      paneKey_(std::move(paneKey)),
      node_(std::move(node)),
      paneId_(std::move(paneId)),
      sourceTitle_(std::move(sourceTitle)),
      calls_(std::move(calls)) {
  setObjectName(QStringLiteral("followup-panel"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(kFollowupPanelPadding, kFollowupPanelPadding, kFollowupPanelPadding, 4);
  column_->setSpacing(6);
  rebuild();
}

void FollowupPanel::setCandidates(std::vector<WorkFollowup> candidates) {
  // An unchanged list keeps its widgets. Otherwise the new rows take over busy_, hidden_ and
  // expanded_, so a list arriving during a call gets disabled buttons and one arriving after
  // settling stays hidden.
  if (candidates == candidates_) return;
  candidates_ = std::move(candidates);
  rebuild();
}

void FollowupPanel::rebuild() {
  // buttons_ holds raw pointers to widgets that the next line gives up for deletion, so it is
  // cleared first; applyBusy would otherwise reach dead buttons.
  buttons_.clear();
  emptyLayout(column_, LeavingWidgets::hiddenThenDeleted);
  const bool empty = candidates_.empty() || hidden_;
  setVisible(!empty);
  if (empty) return;
  const ThemeData& t = theme();

  auto* heading = new QWidget(this);
  auto* headRow = edgeRow(heading, 6);
  headRow->addWidget(new GlyphView(Glyph::autoAwesome, ColorRole::primary, kFollowupSparkleSize, heading));
  auto* headText = new ThemedLabel(followupHeading(int(candidates_.size())), sizedRole(t.text.titleSmall, kSmallTextSize + 1, true),
                                   ColorRole::text, heading);
  headText->setObjectName(QStringLiteral("followup-heading"));
  headRow->addWidget(headText, 1);
  column_->addWidget(heading);

  for (const WorkFollowup& candidate : candidates_) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("followup-row:") + candidate.candidateId);
    auto* line = edgeRow(row, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ThemedLabel(candidate.title, t.text.bodyMedium, ColorRole::text, row);
    title->setObjectName(QStringLiteral("followup-title:") + candidate.candidateId);
    texts->addWidget(title);
    if (!candidate.reason.isEmpty()) {
      const QString id = candidate.candidateId;
      // The tap is a plain std::function, not a Qt connection that ends with its receiver, so the
      // QPointer tells whether the panel still exists.
      QPointer<FollowupPanel> self(this);
      auto* why = new FollowupWhyLabel(expanded(id) ? candidate.reason : QStringLiteral("why"),
                                       sizedRole(t.text.bodySmall, kSmallTextSize), [self, id] {
                                         if (self) self->_toggleWhy(id);
                                       },
                                       row);
      why->setObjectName(QStringLiteral("followup-why:") + id);
      texts->addWidget(why);
    }
    line->addLayout(texts, 1);
    auto* add = new AppButton(ButtonVariant::text, Glyph::add, localised(QStringLiteral("Add"), QStringLiteral("followupAdd")), row);
    add->setObjectName(QStringLiteral("followup-add:") + candidate.candidateId);
    // The click handler keeps its own copy, since a reference into candidates_ would dangle once
    // setCandidates replaces the vector.
    const WorkFollowup picked = candidate;
    connect(add, &QAbstractButton::clicked, this, [this, picked] { _accept({picked}); });
    buttons_.push_back(add);
    line->addWidget(add, 0, Qt::AlignTop);
    column_->addWidget(row);
  }

  auto* dismiss = new AppButton(ButtonVariant::text, Glyph::close,
                                localised(QStringLiteral("Dismiss all"), QStringLiteral("followupDismissAll")), this);
  dismiss->setObjectName(QStringLiteral("followup-dismiss-all"));
  connect(dismiss, &QAbstractButton::clicked, this, [this] { _dismiss(); });
  buttons_.push_back(dismiss);
  column_->addWidget(dismiss, 0, Qt::AlignRight);
  // Applying the theme to the panel itself would come back here.
  rebuilding_ = true;
  applyThemeToTree(this, t);
  rebuilding_ = false;
  // Runs last because the new buttons start enabled: a rebuild during a call must disable them
  // again.
  applyBusy();
}

void FollowupPanel::applyBusy() {
  for (AppButton* b : buttons_) b->setEnabled(!busy_);
}

void FollowupPanel::_toggleWhy(const QString& candidateId) {
  // erase returns the number removed: 1 means the reason was open and is now folded, 0 means it
  // was folded and gets inserted.
  if (!expanded_.erase(candidateId)) expanded_.insert(candidateId);
  rebuild();
}

// The flag is raised before the spawn, so a second click finds it set and returns. _dismiss tests
// the same flag, which is how the two actions exclude each other.
void FollowupPanel::_accept(std::vector<WorkFollowup> candidates) {
  if (busy_) return;
  busy_ = true;
  applyBusy();
  spawn(_runAccept(std::move(candidates)), "followups.accept");
}

void FollowupPanel::_dismiss() {
  if (busy_) return;
  busy_ = true;
  applyBusy();
  spawn(_runDismiss(), "followups.dismiss");
}

QCoro::Task<void> FollowupPanel::_runAccept(std::vector<WorkFollowup> candidates) {
  // The token is taken before the await, as the panel may be destroyed during it; after resuming,
  // no member may be touched until the token has been checked.
  const AliveToken alive = alive_.token();
  bool accepted = false;
  if (calls_.accept) accepted = co_await calls_.accept(std::move(candidates), node_, paneId_, paneKey_, sourceTitle_);
  if (!alive) co_return;
  busy_ = false;
  // Without an accept callback accepted is still false, so the panel stays and its buttons are
  // enabled again.
  hidden_ = accepted;
  rebuild();
}

QCoro::Task<void> FollowupPanel::_runDismiss() {
  const AliveToken alive = alive_.token();
  if (calls_.dismiss) co_await calls_.dismiss(paneKey_);
  if (!alive) co_return;
  busy_ = false;
  // Unlike an accept, a dismissal has no result to test: the panel settles even with no callback
  // bound.
  hidden_ = true;
  rebuild();
}

void FollowupPanel::themeChanged() {
  if (!rebuilding_) rebuild();
}

void FollowupPanel::paintEvent(QPaintEvent*) {
  const ThemeData& t = theme();
  QPainter p(this);
  const QColor border = t.divider.color.isValid() ? t.divider.color : t.colors.outlineVariant;
  // The theme has no container colours: its surface stands for the highest one.
  paintHairlineBox(p, rect(), border, t.colors.surface, kFollowupPanelRadius);
}

}  // namespace wendrake
