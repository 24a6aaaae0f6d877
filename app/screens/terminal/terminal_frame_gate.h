#pragma once
// The plausibility rules the frame gate consults, each a small object with one
// verdict. The chain itself is TerminalScreenState::_onPollingContent.

#include <memory>
#include <vector>

namespace wendrake {

class TerminalScreenState;
struct TerminalContent;
struct SessionState;

enum class FrameVerdict { accept, drop };

class FrameRule {
 public:
  virtual ~FrameRule() = default;
  virtual const char* name() const = 0;
  virtual FrameVerdict judge(TerminalScreenState& s, const TerminalContent& frame, const SessionState& session) = 0;
};

class FrameGate {
 public:
  explicit FrameGate(TerminalScreenState& state);
  ~FrameGate();
  // Implausible daemon dims, then implausible reflow dims (every frame).
  FrameVerdict plausibility(const TerminalContent& frame, const SessionState& session);
  // The uncertain-dimension debounce (skipped for forced frames).
  FrameVerdict uncertain(const TerminalContent& frame, const SessionState& session);
  // Whether a first viewport-only frame is held for its history.
  bool holdsViewportOnly(const TerminalContent& frame, const SessionState& session) const;

 private:
  TerminalScreenState& state_;
  std::vector<std::unique_ptr<FrameRule>> plausibility_;
  std::unique_ptr<FrameRule> uncertain_;
};

}  // namespace wendrake
