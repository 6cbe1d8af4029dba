// The day's notice at 1 MiB, in each shape that an answer on the path can
// take, against a short notice in the same run: how long the notice path
// takes (the rewrite and the decode for display) and how long the window
// thread is held while the popup with it comes up. Prints the figures and
// the ratio to the short notice; asserts nothing.
//
// Usage: notice-latency   (QT_QPA_PLATFORM offscreen unless set)
#include <QApplication>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/text_codec.h"
#include "portal/login_reply.h"

namespace {

using Clock = std::chrono::steady_clock;

class CIgnoringProc : public IWindowProc {
 public:
  intptr_t WindowProc(unsigned, uintptr_t, intptr_t) override { return 0; }
  void OnTimer(unsigned) override {}
};

std::string Repeated(const std::string& strUnit, size_t nBytes) {
  std::string strText;
  strText.reserve(nBytes);
  while (strText.size() + strUnit.size() <= nBytes) strText += strUnit;
  return strText;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct CShape {
  const char* pszName;
  std::string strNotice;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  CIgnoringProc proc;
  CQtMessageQueue queue;
  queue.Attach(proc);
  CQtWindow window(queue);

  constexpr size_t MI_B = 1024 * 1024;
  const std::vector<CShape> shapes = {
      {"short (reference)", "Welcome to the portal.&Have a good day."},
      {"one line", std::string(MI_B, 'a')},
      {"all '&'", std::string(MI_B, '&')},
      {"all \"&nbsp;\"", Repeated("&nbsp;", MI_B)},
      {"GBK text", Repeated("\xcd\xa8\xd6\xaa", MI_B)},
      {"lines of 80", Repeated(std::string(79, 'b') + "&", MI_B)},
  };

  QThread* pWorker = QThread::create([&] {
    double dReferenceText = 0, dReferencePopup = 0;
    std::printf("%-20s %12s %14s %10s %10s\n", "notice", "text (ms)", "popup (ms)", "text x",
                "popup x");
    for (const CShape& shape : shapes) {
      const auto textStart = Clock::now();
      const std::string strText = Cp936ToUtf8(NoticeText(shape.strNotice));
      const double dText = MsSince(textStart);
      // The call returns once the window thread has put the popup up.
      const auto popupStart = Clock::now();
      window.OpenMessagePopup(strText, false);
      const double dPopup = MsSince(popupStart);
      if (dReferenceText == 0) {
        dReferenceText = dText > 0 ? dText : 1e-6;
        dReferencePopup = dPopup > 0 ? dPopup : 1e-6;
      }
      std::printf("%-20s %12.3f %14.3f %10.1f %10.1f\n", shape.pszName, dText, dPopup,
                  dText / dReferenceText, dPopup / dReferencePopup);
    }
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  pWorker->start();
  const int nResult = QApplication::exec();
  pWorker->wait();
  delete pWorker;
  window.Shutdown();
  queue.Shutdown();
  return nResult;
}
