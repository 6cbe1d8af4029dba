#include "platform/qt/qt_tray_menu.h"

void FillTrayMenu(QMenu& menu, const CTrayMenu& model) {
  for (const CTrayMenuItem& item : model.Items()) {
    QAction* pAction = menu.addAction(QString::fromStdString(item.strText));
    pAction->setObjectName(QStringLiteral("command%1").arg(item.nCommandId));
    pAction->setData(item.nCommandId);
    pAction->setEnabled(item.bEnabled);
    pAction->setCheckable(item.bCheckable);
    pAction->setChecked(item.bChecked);
  }
}
