#include <gtest/gtest.h>

#include "app/models/tmux_session.h"
#include "app/services/session/attach_target.h"

namespace wendrake {
namespace {

struct PaneSpec {
  const char* id;
  bool active = false;
};
struct WindowSpec {
  int index;
  bool active;
  std::vector<PaneSpec> panes;
};

TmuxSession attachTreeSession(const char* name, std::vector<WindowSpec> windows) {
  TmuxSession session;
  session.name = name;
  for (const WindowSpec& w : windows) {
    TmuxWindow window;
    window.index = w.index;
    window.active = w.active;
    int paneIndex = 0;
    for (const PaneSpec& p : w.panes) {
      TmuxPane pane;
      pane.index = paneIndex++;
      pane.id = p.id;
      pane.active = p.active;
      window.panes.push_back(pane);
    }
    session.windows.push_back(window);
  }
  return session;
}

std::string describe(const AttachResolution& r) {
  if (const auto* t = std::get_if<AttachTarget>(&r)) return t->toText().toStdString();
  if (const auto* m = std::get_if<AttachTargetMissing>(&r)) return "missing " + m->paneId.toStdString();
  return "none";
}

TEST(AttachTargetTest, ResolvesRequestsAgainstTheTree) {
  // "main": window 0 active without an active pane, window 1 with the active %3.
  // "work": window 2 (active) with the active %5, window 4 with %6, %7.
  const QList<TmuxSession> tree = {
      attachTreeSession("main", {{0, true, {{"%1"}, {"%2"}}}, {1, false, {{"%4"}, {"%3", true}}}}),
      attachTreeSession("work", {{2, true, {{"%5", true}}}, {4, false, {{"%6"}, {"%7"}}}}),
      attachTreeSession("empty", {}),
      attachTreeSession("bare", {{0, true, {}}}),
  };
  struct Case {
    const char* name;
    AttachRequest request;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"pane found in another session than asked", {QString("%7"), QString("main"), 0},
       "AttachTarget(work/4 \u2192 %7, requestedPane)"},
      {"pane gone even with a valid session", {QString("%9"), QString("main"), 0}, "missing %9"},
      {"session with its window", {std::nullopt, QString("work"), 4},
       "AttachTarget(work/4 \u2192 %6, requestedSession)"},
      {"window index matching nothing", {std::nullopt, QString("work"), 9},
       "AttachTarget(work/2 \u2192 %5, requestedSession)"},
      {"session without window index", {std::nullopt, QString("main"), std::nullopt},
       "AttachTarget(main/0 \u2192 %1, requestedSession)"},
      {"empty pane id names no pane", {QString(""), QString("work"), std::nullopt},
       "AttachTarget(work/2 \u2192 %5, requestedSession)"},
      {"session that does not exist", {std::nullopt, QString("gone"), std::nullopt}, "none"},
      {"session without windows", {std::nullopt, QString("empty"), std::nullopt}, "none"},
      {"window without panes", {std::nullopt, QString("bare"), std::nullopt}, "none"},
      {"machine: first window with an active pane", {std::nullopt, QString(""), std::nullopt},
       "AttachTarget(main/1 \u2192 %3, machineActive)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(resolveAttachTarget(tree, c.request)), c.expected) << c.name;
}

TEST(AttachTargetTest, MachineWideFallsBackToTheFirstSession) {
  struct Case {
    const char* name;
    QList<TmuxSession> tree;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"active pane in the first window beats the active window",
       {attachTreeSession("s", {{0, false, {{"%1"}, {"%2", true}}}, {1, true, {{"%3", true}}}})},
       "AttachTarget(s/0 \u2192 %2, machineActive)"},
      {"no active pane: active window's first pane",
       {attachTreeSession("s", {{0, false, {{"%1"}}}, {3, true, {{"%8"}, {"%9"}}}})},
       "AttachTarget(s/3 \u2192 %8, machineActive)"},
      {"first session has no windows", {attachTreeSession("s", {}), attachTreeSession("t", {{0, false, {{"%1"}}}})},
       "none"},
      {"empty tree", {}, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(resolveAttachTarget(c.tree, AttachRequest{})), c.expected) << c.name;
  EXPECT_EQ(describe(resolveAttachTarget({}, AttachRequest{QString("%1"), std::nullopt, std::nullopt})), "missing %1");
}

}  // namespace
}  // namespace wendrake
