#pragma once
// A local web server for the downloads of shared addresses, on one loopback port:
//   /page.html         an HTML page (HEAD and GET)
//   /files/report      a PDF named by a quoted Content-Disposition
//   /files/extended    a PDF named by the extended form ("My Receipt.pdf")
//   /files/bare        a PDF named by the bare form ("plain.pdf")
//   /moved             302 to /files/report
//   /no-head/notes.txt HEAD answered 405; GET a text file
//   /images/           a PNG without a name (ends in "/")
//   /slow.bin          the head at once, the body after `slowBodyDelay`
//   /endless           a body without length or end
//   /to-file           302 to a "file:" address
// Every request is recorded by the hub underneath.

#include <QByteArray>
#include <QString>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

class TestWebServer {
 public:
  TestWebServer();

  // 0 on failure.
  quint16 listen();
  QString url(const QString& path) const;
  TestHub& hub() { return hub_; }

  // The bodies served, for comparing with what was downloaded.
  static QByteArray pdfBytes();
  static QByteArray pngBytes();
  static QByteArray textBytes();
  Millis slowBodyDelay{150000};

 private:
  TestHub hub_;
};

}  // namespace wendrake::peers
