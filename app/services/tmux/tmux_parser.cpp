#include "app/services/tmux/tmux_parser.h"

namespace wendrake {

bool TmuxParser::isInternalWendrakeSession(QStringView sessionName) {
  return sessionName.startsWith(u"__wendrake_internal_lease__") || sessionName.startsWith(u"wendrake-mobile-");
}

}  // namespace wendrake
