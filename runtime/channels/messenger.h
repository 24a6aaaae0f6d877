#pragma once
// Named method channels between the host and App, both in this process. One
// handler per channel answers the calls made on it. A call is never delivered
// inside the invoking call: the handler runs on a later turn of the event loop.

#include <functional>
#include <map>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "runtime/channels/method_call.h"

namespace wendrake {

class Messenger : public QObject {
 public:
  using Handler = std::function<QCoro::Task<MethodResult>(MethodCall)>;

  explicit Messenger(QObject* parent = nullptr);
  ~Messenger() override;

  // Installs the handler of `channel`, replacing any; an empty handler removes it.
  // The handler is looked up when the call is delivered, not when it is made.
  void setMethodHandler(const QString& channel, Handler handler);
  bool hasMethodHandler(const QString& channel) const;

  // Completes with the handler's answer; notImplemented when nobody handles the
  // channel (or the messenger went away first); an error result with code
  // "error" when the handler throws. Never throws.
  QCoro::Task<MethodResult> invokeMethod(QString channel, MethodCall call);

  // One-way: delivers the call the same way and drops the answer.
  void send(QString channel, MethodCall call);

 private:
  std::map<QString, Handler> handlers_;
};

}  // namespace wendrake
