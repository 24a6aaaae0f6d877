#include "app/screens/terminal/terminal_image_strip_binding.h"

#include <QBoxLayout>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/screens/terminal/components/terminal_context_rows.h"
#include "app/screens/terminal/components/terminal_thumbnail_cache.h"
#include "app/screens/terminal/terminal_chrome_seams.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/files/daemon_file_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

ScrollModel* terminalScrollModelOf(TerminalScreenState& state) {
  if (!state.stage_ || !state.stage_->view()) return nullptr;
  return &state.stage_->view()->scrollModel();
}

TerminalImageStripBinding::TerminalImageStripBinding(TerminalScreenState& state, QBoxLayout& rows) : s_(state) {
  strip_ = new TerminalImageStrip;
  rows.addWidget(strip_);
  images_ = s_._terminalImages.addListener([this] { refresh(); });
  refresh();
}

TerminalImageStripBinding::~TerminalImageStripBinding() = default;

void TerminalImageStripBinding::refresh() {
  if (!strip_ || !s_.container_) return;
  ProviderContainer& c = *s_.container_;
  TerminalImageStripInputs in;
  in.images = s_._terminalImages.value();
  in.thumbnailCache = c.read(terminalThumbnailCacheProvider);
  in.fileService = c.read(daemonFileServiceProvider);
  in.connectionId = s_.params_.connectionId;
  in.scrollController = terminalScrollModelOf(s_);
  TerminalScreenState* s = &s_;
  ProviderContainer* container = &c;
  in.onOpen = [s, container](QString path) {
    const TerminalChromeSeams& seams = container->read(terminalChromeSeamsProvider);
    if (seams.openPathCandidate) seams.openPathCandidate(*s, path);
  };
  strip_->setInputs(std::move(in));
}

}  // namespace wendrake
