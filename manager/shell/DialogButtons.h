#pragma once
// The buttons "确定" and "取消" of the client's dialogs, made and laid out one way.

#include <QDialogButtonBox>

class QDialog;
class QPushButton;

namespace manager {

// Makes both buttons for dialog, "确定" the default; "取消" rejects, the caller connects "确定".
QDialogButtonBox *OkCancelButtons(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel);

} // namespace manager
