#include "GroupPicker.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAllGroupForm::TAllGroupForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("所有组"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(false);
    ComboBox1->setMinimumWidth(280);
    ButtonOk = new QPushButton(QStringLiteral("确定"), this);
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    ButtonOk->setDefault(true);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(ButtonOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(ButtonCancel, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("选择组："), this));
    layout->addWidget(ComboBox1);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TAllGroupForm::showEvent(QShowEvent *event)
{
    if (ComboBox1->count() > 0 && ComboBox1->currentIndex() < 0)
        ComboBox1->setCurrentIndex(0);
    ButtonOk->setEnabled(ComboBox1->currentIndex() >= 0);
    QDialog::showEvent(event);
}
