#pragma once
// Pieces the server's dialogs share.

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QString;

namespace server {

// "确定" (accepts, the default button) and "取消" (rejects), right-aligned.
QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel);
// "启用" and "禁用" side by side.
QHBoxLayout *EnabledDisabledRow(QRadioButton *&enabled, QRadioButton *&disabled);
// The edit takes only characters of the class, e.g. "0-9" or "0-9.".
void AllowOnly(QLineEdit *edit, const QString &characterClass);

} // namespace server
