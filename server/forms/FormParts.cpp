/*
 * Builds the widget rows the server's dialogs share: an OK/cancel row wired to a dialog, an
 * enable/disable radio pair, and a validator that limits a line edit to one character class.
 * Created buttons are handed back through reference parameters.
 */
#include "FormParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace server {

QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel)
{
    ok = new QPushButton(QStringLiteral("确定"));
    cancel = new QPushButton(QStringLiteral("取消"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QHBoxLayout *EnabledDisabledRow(QRadioButton *&enabled, QRadioButton *&disabled)
{
    enabled = new QRadioButton(QStringLiteral("启用"));
    disabled = new QRadioButton(QStringLiteral("禁用"));
    auto *row = new QHBoxLayout;
    row->addWidget(enabled);
    row->addWidget(disabled);
    row->addStretch();
    return row;
}

void AllowOnly(QLineEdit *edit, const QString &characterClass)
{
    // The class is wrapped as "[class]*", e.g. "0-9." gives "[0-9.]*", so an empty text is
    // accepted too; the validator is parented to the edit.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[%1]*").arg(characterClass)), edit));
}

} // namespace server
