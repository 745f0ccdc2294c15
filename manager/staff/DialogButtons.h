#pragma once
// The buttons "确定" and "取消" of the page's dialogs.

class QDialog;
class QDialogButtonBox;
class QPushButton;

// Makes both buttons for dialog, "确定" the default; "取消" rejects, the caller connects "确定".
QDialogButtonBox *OkCancelButtons(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel);
