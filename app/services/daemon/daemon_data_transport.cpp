#include "app/services/daemon/daemon_data_transport.h"

#include "runtime/async/microtask.h"

namespace wendrake {

Subscription ByteChunkStream::listen(OnData onData, OnError onError, OnDone onDone) {
  if (closed_) {
    // The end is still told, on a later turn, unless the listener is gone by then.
    auto live = std::make_shared<bool>(true);
    if (onDone) {
      scheduleMicrotask([live, onDone = std::move(onDone)] {
        if (*live) onDone();
      });
    }
    return Subscription([live] { *live = false; });
  }
  return events_.listen([onData = std::move(onData), onError = std::move(onError),
                         onDone = std::move(onDone)](const Event& event) {
    switch (event.kind) {
      case Event::Kind::data:
        if (onData) onData(event.data);
        break;
      case Event::Kind::error:
        if (onError) onError(event.error);
        break;
      case Event::Kind::done:
        if (onDone) onDone();
        break;
    }
  });
}

void ByteChunkStream::add(const QByteArray& chunk) {
  if (closed_) return;
  events_.add(Event{Event::Kind::data, chunk, {}});
}

void ByteChunkStream::addError(const QString& error) {
  if (closed_) return;
  events_.add(Event{Event::Kind::error, {}, error});
}

void ByteChunkStream::close() {
  if (closed_) return;
  closed_ = true;
  events_.add(Event{Event::Kind::done, {}, {}});
}

}  // namespace wendrake
