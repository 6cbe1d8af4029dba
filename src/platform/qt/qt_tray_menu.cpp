/*
 * Turns the tray menu model into Qt actions. FillTrayMenu appends them and stores each command id
 * as the action's data; SyncTrayMenu compares those ids with the model to choose between updating
 * in place and rebuilding. Both go through DrawItem, so a new and an updated action look the same.
 */
#include "platform/qt/qt_tray_menu.h"

namespace {

void DrawItem(QAction& action, const CTrayMenuItem& item) {
  action.setText(QString::fromStdString(item.strText));
  action.setEnabled(item.bEnabled);
  action.setCheckable(item.bCheckable);
  action.setChecked(item.bChecked);
}

}  // namespace

void FillTrayMenu(QMenu& menu, const CTrayMenu& model) {
  for (const CTrayMenuItem& item : model.Items()) {
    QAction* pAction = menu.addAction(QString());
    pAction->setObjectName(QStringLiteral("command%1").arg(item.nCommandId));
    pAction->setData(item.nCommandId);
    DrawItem(*pAction, item);
  }
}

void SyncTrayMenu(QMenu& menu, const CTrayMenu& model) {
  const QList<QAction*> actions = menu.actions();
  const std::vector<CTrayMenuItem>& items = model.Items();
  bool bSameItems = size_t(actions.size()) == items.size();
  // Testing bSameItems first keeps the index in range when the counts differ; ids 1003, 1004
  // against 1004, 1003 already fail at i = 0.
  for (size_t i = 0; bSameItems && i < items.size(); ++i)
    bSameItems = actions[qsizetype(i)]->data().toInt() == items[i].nCommandId;
  if (!bSameItems) {
    menu.clear();
    FillTrayMenu(menu, model);
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) DrawItem(*actions[qsizetype(i)], items[i]);
}
