/*
 * Lets the user pick one group in a modal dialog, keeping GroupIDList index-aligned with ComboBox1
 * so each entry's position gives its ID. SetGroups fills both lists in step, SelectGroup or
 * showEvent sets the current entry, and ChosenGroup reads it back.
 */
#include "GroupPicker.h"
#include "DialogButtons.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace manager {

TAllGroupForm::TAllGroupForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("所有组"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(false);
    ComboBox1->setMinimumWidth(280);
    auto *buttons = OkCancelButtons(this, ButtonOk, ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("选择组："), this));
    layout->addWidget(ComboBox1);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TAllGroupForm::SetGroups(const QList<TGroupChoice> &groups)
{
    ComboBox1->clear();
    GroupIDList.clear();
    for (const TGroupChoice &group : groups) {
        ComboBox1->addItem(group.Name);
        GroupIDList.append(group.GroupID);
    }
}

// indexOf gives -1 for an ID that is not offered, and setCurrentIndex(-1) then clears the
// selection.
void TAllGroupForm::SelectGroup(int groupID) { ComboBox1->setCurrentIndex(int(GroupIDList.indexOf(groupID))); }

std::optional<TGroupChoice> TAllGroupForm::ChosenGroup() const
{
    const int chosen = ComboBox1->currentIndex();
    // Rejects -1, meaning no entry is current, and any index past the ID list.
    if (chosen < 0 || chosen >= GroupIDList.size())
        return std::nullopt;
    return TGroupChoice{GroupIDList.at(chosen), ComboBox1->currentText()};
}

void TAllGroupForm::showEvent(QShowEvent *event)
{
    // Picks the first entry only when nothing is current, so a SelectGroup preset survives; with
    // no groups, OK stays disabled.
    if (ComboBox1->count() > 0 && ComboBox1->currentIndex() < 0)
        ComboBox1->setCurrentIndex(0);
    ButtonOk->setEnabled(ComboBox1->currentIndex() >= 0);
    QDialog::showEvent(event);
}

} // namespace manager
