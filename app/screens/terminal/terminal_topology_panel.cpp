/*
 * Builds the topology panel as a widget tree from one set of inputs: a card for the current path,
 * a list of daemons, and a foldable section with routes per daemon and routing details. Small
 * helpers make the labels, pills, cards and key-value rows, and the card builders fill them with
 * facts computed elsewhere from the same inputs. Nothing here updates the texts afterwards, so new
 * data needs a new panel. What stays active is the retry button, the graph's stall callback and
 * the fold, whose handlers hold copies or widget pointers and not the inputs themselves.
 */
#include "app/screens/terminal/terminal_topology_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/chip_flow.h"
#include "app/components/connection_graph.h"
#include "app/components/glyph.h"
#include "app/components/terminal_chrome_chip.h"
#include "app/theme/design_colors.h"
#include "runtime/ui/animation_bindings.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"

namespace wendrake {

namespace topology_panel_ui {

constexpr int kCardRadius = 12;
constexpr Millis kRouteSectionFold{150};
constexpr int kKeyColumn = 96;
constexpr int kFactChipMaxWidth = 300;
constexpr int kIcon = 16;
constexpr int kDot = 8;

// Formats a colour for a style sheet with the given alpha, ignoring the colour's own. Alpha keeps
// two decimals: red 245, green 158, blue 11 at 0.16 gives "rgba(245,158,11,0.16)".
QString rgba(const QColor& c, double alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha, 0, 'f', 2);
}

// The pixmap is drawn for the parent's pixel ratio at build time, or for 1.0 without a parent; it
// is not redrawn if the ratio changes later.
QLabel* iconLabel(Glyph glyph, const QColor& color, QWidget* parent, int size = kIcon) {
  auto* l = new QLabel(parent);
  l->setPixmap(glyphPixmap(glyph, color, size, parent ? parent->devicePixelRatioF() : 1.0));
  l->setFixedSize(size, size);
  return l;
}

QLabel* plain(const QString& text, const QColor& color, QWidget* parent, bool bold = false, int px = 0) {
  auto* l = new QLabel(text, parent);
  // Names and labels come from the inputs, so markup characters in them must show as typed and not
  // be read as rich text.
  l->setTextFormat(Qt::PlainText);
  // HexArgb keeps the alpha, which a plain name() would drop, so translucent text colours stay
  // translucent.
  QString css = QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
  if (bold) css += QStringLiteral(" font-weight: 700;");
  if (px > 0) css += QStringLiteral(" font-size: %1px;").arg(px);
  l->setStyleSheet(css);
  return l;
}

QLabel* dot(const QColor& color, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFixedSize(kDot, kDot);
  // A radius of half the side, 4 for the 8 px square, turns it into a circle.
  l->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(color.name()).arg(kDot / 2));
  return l;
}

// A one-line monospaced pill; filled ones carry a tint of the colour behind them.
QLabel* routePill(const QString& text, const QColor& color, bool filled, QWidget* parent, Glyph icon = Glyph::none) {
  auto* l = new QLabel(parent);
  l->setObjectName(QStringLiteral("route-pill"));
  l->setProperty("filled", filled);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(Fonts::terminal(8.5));
  l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                  " padding: 1px 7px; }")
                       .arg(color.name(), filled ? rgba(color, 0.16) : QStringLiteral("transparent"), rgba(color, 0.6)));
  // The tooltip repeats the full text for when the pill gets less width than it needs.
  l->setToolTip(text);
  if (icon != Glyph::none) {
    // The icon rides in front of the text as its own label.
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("route-pill-box"));
    auto* h = edgeRow(box, 3);
    h->addWidget(iconLabel(icon, color, box, 13));
    l->setParent(box);
    h->addWidget(l);
    // The text label is returned even though it now sits in a box, so the caller can rename it. To
    // lay the pill out, the caller must pass it through pillOrBox(), or the icon is left behind.
    return l;
  }
  return l;
}

// Finds the widget to place in a layout: the box for a pill with an icon, the label itself
// otherwise. It recognises the box by its object name, so that name must match the one set in
// routePill(). A pill without a parent is returned as it is.
QWidget* pillOrBox(QLabel* pill) {
  QWidget* parent = pill->parentWidget();
  return parent && parent->objectName() == QStringLiteral("route-pill-box") ? parent : pill;
}

// Makes an empty card whose layout is a QVBoxLayout; the card builders cast layout() back to that
// type, so changing it here breaks them.
QFrame* card(const QString& objectName, bool dark, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(objectName);
  const QString bg = dark ? QStringLiteral("rgba(255,255,255,0.04)") : QStringLiteral("rgba(0,0,0,0.025)");
  const QString border = dark ? QStringLiteral("rgba(255,255,255,0.10)") : QStringLiteral("rgba(0,0,0,0.10)");
  // The rule is bound to the object name so that the border and background stay off the labels
  // inside, which are QFrames too. A card renamed after this would lose its look.
  f->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                       .arg(objectName, bg, border)
                       .arg(kCardRadius));
  auto* v = new QVBoxLayout(f);
  v->setContentsMargins(12, 10, 12, 10);
  v->setSpacing(6);
  return f;
}

// Lays out icon, bold title and, pushed to the right edge, an optional trailing widget. The row
// takes ownership of the trailing widget, which is why callers create it without a parent.
QWidget* header(Glyph icon, const QColor& iconColor, const QString& title, const QColor& text, QWidget* trailing,
                QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = edgeRow(row, 6);
  h->addWidget(iconLabel(icon, iconColor, row));
  QLabel* t = plain(title, text, row, true);
  t->setObjectName(QStringLiteral("card-title"));
  h->addWidget(t);
  h->addStretch(1);
  if (trailing) {
    trailing->setParent(row);
    h->addWidget(trailing);
  }
  return row;
}

// A key in a fixed, dimmed column and its value right-aligned in the line's colour.
QWidget* keyValue(const TopologyFact& f, const QColor& muted, QWidget* parent, const QString& objectName) {
  auto* row = new QWidget(parent);
  row->setObjectName(objectName);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 1, 0, 1);
  QLabel* key = plain(f.key, muted, row);
  key->setObjectName(QStringLiteral("key"));
  key->setFixedWidth(kKeyColumn);
  QLabel* value = plain(f.text, f.color, row);
  value->setObjectName(QStringLiteral("value"));
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  value->setWordWrap(true);
  value->setFont(Fonts::terminal(9));
  // Limits the value to two wrapped lines; longer text is clipped. This has to follow setFont(),
  // because the line height comes from that font: a spacing of 14 px gives a limit of 30 px.
  value->setMaximumHeight(2 * value->fontMetrics().lineSpacing() + 2);
  h->addWidget(key, 0, Qt::AlignTop);
  h->addWidget(value, 1);
  return row;
}

// Puts the given widgets into a wrapping flow and takes them over as children of the new box,
// whatever parent they had before. An empty list gives an empty box, which can still be found by
// its name.
QWidget* flowOf(const std::vector<QWidget*>& chips, QWidget* parent, const QString& objectName) {
  auto* box = new QWidget(parent);
  box->setObjectName(objectName);
  auto* flow = new ChipFlow(box);
  QList<QWidget*> list;
  for (QWidget* w : chips) {
    w->setParent(box);
    list << w;
  }
  flow->setChips(list);
  return box;
}

// Under the graph of a route that is not live: hidden while the graph moves; once it
// stands still, what is wrong and Retry.
QWidget* stalledRouteRow(const TopologyPanelInputs& in, const QString& machine, ConnectionGraphView& graph,
                         QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("control-route-stalled"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 4, 0, 0);
  h->setSpacing(8);
  const QColor warning = topologyStatusColor(DiagramStatus::warning);
  h->addWidget(iconLabel(Glyph::unlink, warning, row));
  QLabel* line = plain(in.lookup(QStringLiteral("topologyRouteNotAnswering"), QStringLiteral("No route to %1 answers"))
                           .arg(machine),
                       in.text, row);
  line->setWordWrap(true);
  h->addWidget(line, 1);
  // Without a retry callback the row shows only the message.
  if (in.onRetry) {
    auto* retry = new QToolButton(row);
    retry->setObjectName(QStringLiteral("control-route-retry"));
    retry->setText(in.lookup(QStringLiteral("commonRetry"), QStringLiteral("Retry")));
    retry->setCursor(Qt::PointingHandCursor);
    // The callback is copied into the handler because the inputs are only borrowed for the build,
    // while the click comes later.
    QObject::connect(retry, &QToolButton::clicked, row, [onRetry = in.onRetry] { onRetry(); });
    h->addWidget(retry);
  }
  // The explicit hide keeps the row out of sight when the card is shown; only the graph's callback
  // reveals it. The callback holds a plain pointer to the row, which works because graph and row
  // are children of the same card.
  row->hide();
  graph.onStalled = [row] { row->show(); };
  return row;
}

// Builds the top card: route pill, graph, a stall row if the route is not ready, and the fact
// chips. Pill, header icon and stall row all follow the same summary, so they agree on the route's
// state.
QWidget* currentPathCard(const TopologyPanelInputs& in, QWidget* parent) {
  const TopologyRouteSummary summary = TopologyRouteSummary::from(in.topology, in.diagram);
  const QColor overall = topologyStatusColor(summary.overall);
  QFrame* c = card(QStringLiteral("control-topology-overview"), in.isDark, parent);
  auto* v = static_cast<QVBoxLayout*>(c->layout());
  // The pill is filled only for a ready route; any other state leaves just the outline in the
  // status colour. It has no parent until header() adopts it.
  QLabel* pill = routePill(summary.routeLabel, overall, summary.overall == DiagramStatus::ready, nullptr);
  pill->setObjectName(QStringLiteral("control-route-pill"));
  v->addWidget(header(Glyph::accountTree, overall, in.lookup(QStringLiteral("topologyCurrentPath"), QStringLiteral("Current path")),
                      in.text, pill, c));

  // The first focused daemon names the far end of the graph. With none focused the pointer stays
  // null, and the label lookup receives it that way.
  const MeshDaemonNode* focused = nullptr;
  for (const MeshDaemonNode& n : in.daemons) {
    if (n.focused) {
      focused = &n;
      break;
    }
  }
  const QString machine = topologyMachineLabel(focused, in.topology, in.savedConnectionName, in.lookup);
  auto* graph = new ConnectionGraphView(
      graphDataFromSummary(machine, in.hubLabel, in.latencyMs, in.lookup, summary, in.topology), c);
  graph->setObjectName(QStringLiteral("control-route-graph"));
  graph->setFixedHeight(kCurrentPathGraphHeight);
  graph->applyTheme(in.isDark ? AppTheme::dark() : AppTheme::light());
  v->addWidget(graph);
  // The row must be created after the graph, since it installs the graph's stall callback. A ready
  // route gets neither row nor callback.
  if (summary.overall != DiagramStatus::ready) v->addWidget(stalledRouteRow(in, machine, *graph, c));

  std::vector<QWidget*> chips;
  const std::vector<TopologyFact> facts = currentPathFacts(in.topology, summary, in.latencyMs, in.muted);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    TerminalChromeChipSpec spec;
    spec.icon = facts[i].icon;
    spec.label = facts[i].text;
    spec.color = facts[i].color;
    spec.contentMaxWidth = kFactChipMaxWidth;
    auto* chip = new TerminalChromeChip(spec);
    static const char* const kNames[] = {"fact-policy", "fact-transport", "fact-latency", "fact-fallback"};
    // Object names are given by position, so they rely on the order in which the facts arrive. The
    // index is capped at 3: a fifth fact, i = 4, is also called "fact-fallback" and does not read
    // past the array.
    chip->setObjectName(QString::fromLatin1(kNames[std::min<std::size_t>(i, 3)]));
    chip->applyTheme(in.isDark ? AppTheme::dark() : AppTheme::light());
    chips.push_back(chip);
  }
  v->addWidget(flowOf(chips, c, QStringLiteral("control-path-facts")));
  return c;
}

// Lists the daemons in input order, one line each: accent dot, name, optional environment pill,
// detail, and a state pill at the end.
QWidget* daemonListCard(const TopologyPanelInputs& in, QWidget* parent) {
  QFrame* c = card(QStringLiteral("control-daemon-list"), in.isDark, parent);
  auto* v = static_cast<QVBoxLayout*>(c->layout());
  QLabel* count = plain(meshDaemonCount(in.daemons, false), in.muted, nullptr, false, 11);
  count->setObjectName(QStringLiteral("daemon-count"));
  v->addWidget(header(Glyph::server, in.muted, in.lookup(QStringLiteral("topologyDaemons"), QStringLiteral("Daemons")),
                      in.text, count, c));
  for (const MeshDaemonNode& n : in.daemons) {
    auto* row = new QWidget(c);
    row->setObjectName(QStringLiteral("control-daemon-row"));
    row->setProperty("node", n.nodeName);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    h->addWidget(dot(n.accentColor(), row));
    // The name is dimmed when the daemon is offline; the dot takes its colour from the node's
    // accent.
    QLabel* name = plain(n.nodeName, n.online() ? in.text : in.muted, row, true);
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(name);
    if (const std::optional<QString> env = n.environmentLabel()) h->addWidget(routePill(*env, in.muted, false, row));
    QLabel* detail = plain(meshDaemonListDetail(n), in.muted, row, false, 11);
    detail->setObjectName(QStringLiteral("value"));
    h->addWidget(detail, 1);
    // Focus takes precedence: a daemon that is both focused and on screen shows only "active". One
    // that is neither gets no pill.
    if (n.focused) {
      h->addWidget(routePill(QStringLiteral("active"), topologyStatusColor(DiagramStatus::ready), true, row));
    } else if (n.onScreen) {
      h->addWidget(routePill(QStringLiteral("connected"), DesignColors::primary(), false, row));
    }
    v->addWidget(row);
  }
  return c;
}

// Builds one daemon's route row: title and state pill, a detail line, then the availability pills.
// The title is a parameter because a grouped row is headed by its environment, a single one by its
// node name.
QWidget* daemonRouteRow(const MeshDaemonNode& n, const QString& title, const TopologyPanelInputs& in, QWidget* parent) {
  auto* row = new QFrame(parent);
  row->setObjectName(QStringLiteral("control-daemon-route-row"));
  row->setProperty("node", n.nodeName);
  // The row is tinted by the same precedence as its pill, focus before on screen; other rows keep
  // the card's background.
  if (n.focused || n.onScreen) {
    const QColor tint = n.focused ? topologyStatusColor(DiagramStatus::ready) : DesignColors::primary();
    row->setStyleSheet(QStringLiteral("#control-daemon-route-row { background: %1; border-radius: 8px; }").arg(rgba(tint, 0.08)));
  }
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(6, 4, 6, 4);
  h->setSpacing(8);
  h->addWidget(dot(n.accentColor(), row), 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(3);
  auto* titleLine = new QHBoxLayout;
  titleLine->addWidget(plain(title, in.text, row, true));
  if (n.focused) {
    // The pill's colour follows the active route's status, while the tint behind the row is always
    // the ready colour, so the two can differ on a focused daemon.
    const QColor c = topologyStatusColor(daemonActiveStatus(n, in.topology));
    titleLine->addWidget(routePill(daemonActiveLabel(in.topology.activeRoute), c, true, row));
  } else if (n.onScreen) {
    titleLine->addWidget(routePill(QStringLiteral("connected"), DesignColors::primary(), false, row));
  }
  titleLine->addStretch(1);
  col->addLayout(titleLine);
  QLabel* detail = plain(daemonRouteDetail(n), in.muted, row, false, 11);
  detail->setObjectName(QStringLiteral("route-detail"));
  col->addWidget(detail);
  std::vector<QWidget*> pills;
  for (const TopologyFact& f : routeAvailabilities(n, in.topology, in.hubHealthy, in.muted)) {
    QLabel* pill = routePill(f.text, f.color, f.filled, row, f.icon);
    pill->setObjectName(QStringLiteral("availability"));
    // These pills may carry an icon, so the flow must receive the box around them and not the bare
    // label.
    pills.push_back(pillOrBox(pill));
  }
  col->addWidget(flowOf(pills, row, QStringLiteral("availabilities")));
  h->addLayout(col, 1);
  return row;
}

// Shows the daemons by route group. Group members are indices into the daemons of the inputs, so
// the grouping must be computed from that same list. With groups {0, 2} and {1}, daemons 0 and 2
// appear indented under a shared heading, then comes a line, then daemon 1 as a plain row.
QWidget* daemonRoutesCard(const TopologyPanelInputs& in, QWidget* parent) {
  QFrame* c = card(QStringLiteral("control-daemon-routes"), in.isDark, parent);
  auto* v = static_cast<QVBoxLayout*>(c->layout());
  v->addWidget(header(Glyph::server, in.muted,
                      in.lookup(QStringLiteral("topologyDaemonRoutesFromClient"), QStringLiteral("Daemon routes from this client")),
                      in.text, plain(meshDaemonCount(in.daemons, true), in.muted, nullptr, false, 11), c));
  bool first = true;
  for (const DaemonRouteGroup& g : groupDaemonRoutes(in.daemons)) {
    // The separator is drawn before each group but the first, so none trails after the last one.
    if (!first) {
      auto* line = new QFrame(c);
      line->setFrameShape(QFrame::HLine);
      line->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(in.muted, 0.3)));
      v->addWidget(line);
    }
    first = false;
    // A group of one needs no heading; its row carries the node name directly.
    if (g.members.size() == 1) {
      const MeshDaemonNode& n = in.daemons[g.members.front()];
      v->addWidget(daemonRouteRow(n, n.nodeName, in, c));
      continue;
    }
    auto* head = new QWidget(c);
    head->setObjectName(QStringLiteral("control-daemon-route-group"));
    auto* hh = edgeRow(head);
    hh->addWidget(iconLabel(Glyph::lan, in.muted, head));
    hh->addWidget(plain(g.key, in.text, head, true));
    hh->addStretch(1);
    hh->addWidget(plain(QString::number(g.members.size()) + QStringLiteral(" environments"), in.muted, head, false, 11));
    v->addWidget(head);
    for (std::size_t index : g.members) {
      const MeshDaemonNode& n = in.daemons[index];
      // The heading already shows the group's key, so members are titled by environment, with
      // "Native" for a daemon that reports none.
      QWidget* row = daemonRouteRow(n, n.environmentLabel().value_or(QStringLiteral("Native")), in, c);
      // The left margin of 16 px indents the row under its group heading.
      row->setContentsMargins(16, 0, 0, 0);
      v->addWidget(row);
    }
  }
  return c;
}

// Lists the routing facts as key and value rows, with the route candidates as a block of pills
// among them. It decides placement and object names from the English text of the keys, so changing
// the keys where the rows are made affects both.
QWidget* routingDetailsCard(const TopologyPanelInputs& in, QWidget* parent) {
  QFrame* c = card(QStringLiteral("control-routing-details"), in.isDark, parent);
  auto* v = static_cast<QVBoxLayout*>(c->layout());
  v->addWidget(header(Glyph::tune, in.muted, in.lookup(QStringLiteral("routingDetails"), QStringLiteral("Routing details")),
                      in.text, nullptr, c));
  const std::vector<TopologyFact> rows =
      routingDetailRows(in.topology, in.history, in.hubLabel, in.hubHealthy, in.latencyMs, in.text, in.muted);
  // The candidate pills have no parent yet, so nothing owns them until flowOf() adopts them; they
  // must be placed exactly once, which the flag below ensures.
  std::vector<QWidget*> candidates;
  for (const TopologyFact& f : routeCandidatePills(in.topology)) {
    QLabel* pill = routePill(f.text, f.color, f.filled, nullptr);
    pill->setObjectName(QStringLiteral("candidate"));
    candidates.push_back(pill);
  }
  bool candidatesPlaced = false;
  for (const TopologyFact& f : rows) {
    // The candidates sit after the connection's facts, before its recent selections.
    if (!candidatesPlaced && f.key.startsWith(QStringLiteral("Recent "))) {
      v->addWidget(flowOf(candidates, c, QStringLiteral("control-route-candidates")));
      candidatesPlaced = true;
    }
    QString name = QStringLiteral("control-kv");
    // Rows with a known key get their own object name in place of the general one, so they can be
    // found directly.
    if (f.key == u"Latency") name = QStringLiteral("control-latency");
    if (f.key == u"Hub") name = QStringLiteral("control-hub-label");
    if (f.key.startsWith(QStringLiteral("Recent "))) name = QStringLiteral("control-route-history");
    v->addWidget(keyValue(f, in.muted, c, name));
  }
  // Without any recent selections the loop never placed the candidates, so they go at the end.
  if (!candidatesPlaced) v->addWidget(flowOf(candidates, c, QStringLiteral("control-route-candidates")));
  return c;
}

}  // namespace topology_panel_ui

// Assembles the panel and returns it, owned by the parent. The path card and the routing details
// are always built; the two daemon cards are left out when there are no daemons.
QWidget* buildTopologyPanel(const TopologyPanelInputs& in, QWidget* parent) {
  namespace ui = topology_panel_ui;
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("control-topology-panel"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 4);
  column->setSpacing(8);
  column->addWidget(ui::currentPathCard(in, panel));
  if (!in.daemons.empty()) column->addWidget(ui::daemonListCard(in, panel));

  auto* toggle = new QToolButton(panel);
  toggle->setObjectName(QStringLiteral("control-route-diagnostics"));
  toggle->setCheckable(true);
  toggle->setAutoRaise(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setText(in.lookup(QStringLiteral("topologyRouteDiagnostics"), QStringLiteral("Route diagnostics")));
  toggle->setIcon(QIcon(glyphPixmap(Glyph::troubleshoot, in.muted, 16, panel->devicePixelRatioF())));
  toggle->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-weight: 600; }").arg(in.text.name()));
  // The chevron is a separate label beside the button, so it can be turned without touching the
  // button's own icon. A click on the chevron itself does not toggle the section.
  auto* chevron = new QLabel(panel);
  chevron->setObjectName(QStringLiteral("chevron"));
  // Room for the turning glyph's corners, so the header does not move while it turns.
  chevron->setFixedSize(20, 20);
  // Centring keeps the glyph turning about its middle while its bounding box grows and shrinks. At
  // 45 degrees a 14 px square needs about 14 × 1.41 = 19.8 px, which just fits the 20 px label.
  chevron->setAlignment(Qt::AlignCenter);
  auto setChevron = [chevron, muted = in.muted](bool open) {
    chevron->setPixmap(glyphPixmap(open ? Glyph::expandMore : Glyph::chevronRight, muted, 14, chevron->devicePixelRatioF()));
  };
  // Matches the toggle, which starts unchecked; later changes come from the fold's value.
  setChevron(false);
  auto* headRow = new QHBoxLayout;
  headRow->addWidget(toggle);
  headRow->addWidget(chevron);
  headRow->addStretch(1);
  column->addLayout(headRow);

  auto* body = new QWidget(panel);
  body->setObjectName(QStringLiteral("control-route-diagnostics-body"));
  auto* bv = edgeColumn(body, 8);
  if (!in.daemons.empty()) bv->addWidget(ui::daemonRoutesCard(in, body));
  bv->addWidget(ui::routingDetailsCard(in, body));
  // The version row appears only when the hub's version is known. Of the fact, keyValue() uses
  // just key, text and colour.
  if (in.hubVersion) {
    TopologyFact version{Glyph::info, in.lookup(QStringLiteral("hubVersion"), QStringLiteral("Hub Version")),
                         *in.hubVersion, in.muted, false};
    bv->addWidget(ui::keyValue(version, in.muted, body, QStringLiteral("control-hub-version")));
  }
  // The body folds open over 150 ms (ease-out height and a cross-fade) while the
  // chevron turns a quarter; the controller lives with the panel.
  auto* fold = new AnimationController(ui::kRouteSectionFold, panel);
  fold->setCurve(curves::easeOut);
  bindFold(*fold, body);
  // Each step rotates a freshly drawn glyph, since turning the previous pixmap again would blur it
  // more every time. The angle follows the fold: 0.5 gives 45 degrees. At 1.0 the upright
  // expandMore glyph replaces the rotated picture, so the open state is drawn sharp.
  QObject::connect(fold, &AnimationController::valueChanged, chevron, [chevron, fold, muted = in.muted](double) {
    QTransform turn;
    turn.rotate(90.0 * fold->value());
    const QPixmap flat = glyphPixmap(Glyph::chevronRight, muted, 14, chevron->devicePixelRatioF());
    chevron->setPixmap(fold->value() >= 1.0 ? glyphPixmap(Glyph::expandMore, muted, 14, chevron->devicePixelRatioF())
                                            : flat.transformed(turn, Qt::SmoothTransformation));
  });
  // The checked state drives the fold, and the body and chevron follow the fold's value, so
  // setting the toggle from code animates them just as a click does.
  QObject::connect(toggle, &QToolButton::toggled, body, [fold](bool open) {
    if (open) {
      (void)fold->forward();
    } else {
      (void)fold->reverse();
    }
  });
  column->addWidget(body);
  return panel;
}

}  // namespace wendrake
