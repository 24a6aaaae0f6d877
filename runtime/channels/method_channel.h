#pragma once
// A channel name bound to a messenger. Does not own the messenger; once the
// messenger is gone, calls answer notImplemented and sends are dropped.

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "runtime/channels/messenger.h"

namespace wendrake {

class MethodChannel {
 public:
  MethodChannel(QString name, Messenger* messenger);

  const QString& name() const { return name_; }
  Messenger* messenger() const { return messenger_; }

  void setMethodCallHandler(Messenger::Handler handler);
  QCoro::Task<MethodResult> invokeMethod(QString method, ChannelValue arguments = {});
  void send(QString method, ChannelValue arguments = {});

 private:
  QString name_;
  QPointer<Messenger> messenger_;
};

}  // namespace wendrake
