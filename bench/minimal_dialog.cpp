// The yardstick for the client's start-up and memory: the smallest Qt 6
// Widgets dialog that a user would still call a window, started the way the
// client starts (application object, one dialog, event loop).
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle("Minimal Dialog");
  auto* pLayout = new QVBoxLayout(&dialog);
  pLayout->addWidget(new QLabel("A minimal Qt Widgets dialog.", &dialog));
  auto* pClose = new QPushButton("Close", &dialog);
  pLayout->addWidget(pClose);
  QObject::connect(pClose, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.show();
  dialog.exec();
  return 0;
}
