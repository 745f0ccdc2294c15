/*
 * Edits the job position table as a list in memory and writes it back whole. TBusinessEditForm and
 * its add and modify subclasses collect one position's name and two approval numbers.
 * TBusinessForm keeps the rows in a tree widget, where column 0 shows the level and each item's
 * UserRole data keeps the row's place when read; HeldPlaces hands these to WritePositions so that
 * holders follow their positions. EditPositions reads the table, runs the list dialog, and writes
 * the list over the table as read. When WritePositions reports that the table changed meanwhile,
 * it reads the table again and reopens the dialog.
 */
#include "BusinessForm.h"
#include "DialogButtons.h"
#include "ReportView.h"
#include "TextLimits.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

namespace {

// The range clamps typed values, e.g. 9999 in a 1 to 512 box becomes 512. Turning group separators
// off keeps 3650 from being shown with a thousands separator.
QSpinBox *NumberBox(int minimum, int maximum, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSingleStep(1);
    box->setGroupSeparatorShown(false);
    return box;
}

// The position a list row shows: caption the level, then name, Examine and Approve.
TPosition PositionOfRow(const QTreeWidgetItem *row)
{
    // toInt gives 0 for text that is not a number; these columns are only ever set from numbers in
    // this file.
    return {row->text(0).toInt(), row->text(1), row->text(2).toInt(), row->text(3).toInt()};
}
} // namespace

TBusinessEditForm::TBusinessEditForm(TManagerContext &context, QWidget *parent) : QDialog(parent), Context(context)
{
    setWindowTitle(QStringLiteral("修改职务"));
    Edit1 = new QLineEdit(this);
    // Examine runs from 1 to 512 here, so a position edited through this dialog never gets Examine
    // 0.
    UpDown1 = NumberBox(1, 512, this);
    UpDown2 = NumberBox(0, 3650, this);
    auto *buttons = OkCancelButtons(this, ButtonOk, ButtonCancel);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("名称："), Edit1);
    fields->addRow(QStringLiteral("请假审批最低级别："), UpDown1);
    fields->addRow(QStringLiteral("能审批的最大假期："), UpDown2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ButtonOk, &QPushButton::clicked, this, &TBusinessEditForm::ButtonOkClick);
    connect(Edit1, &QLineEdit::textChanged, this, &TBusinessEditForm::UpdateControls);
}

TPosition TBusinessEditForm::Position() const
{
    // Level 0 is left for TBusinessForm to fill in from the row's place in the list.
    return {0, Edit1->text().trimmed(), UpDown1->value(), UpDown2->value()};
}

void TBusinessEditForm::ButtonOkClick()
{
    // A returned message refuses the name and is shown while the dialog stays open; an empty one
    // means the name is accepted.
    const QString refused = StoredTextMessage(QStringLiteral("名称"), Position().Name, PositionNameBytes);
    if (refused.isEmpty())
        accept();
    else
        Context.Inform(refused);
}

void TBusinessEditForm::showEvent(QShowEvent *event)
{
    // OK is recomputed at every show, covering a dialog that is shown before any text change could
    // have updated it.
    UpdateControls();
    QDialog::showEvent(event);
}

// A name of blanks alone counts as empty, since Position() trims it away.
void TBusinessEditForm::UpdateControls() { ButtonOk->setEnabled(!Edit1->text().trimmed().isEmpty()); }

void TBusinessAddForm::showEvent(QShowEvent *event)
{
    // Any show from show() or exec() resets the fields, so each add starts fresh, even after a
    // cancelled add that left text behind.
    if (!event->spontaneous()) { // not when the window system shows it again
        Edit1->clear();
        UpDown1->setValue(1);
        UpDown2->setValue(0);
    }
    // The base class then updates OK, which the cleared name disables.
    TBusinessEditForm::showEvent(event);
}

void TBusinessModifyForm::SetPosition(const TPosition &position)
{
    // setText emits textChanged, so OK is already enabled for a non-empty name when the dialog
    // opens.
    Edit1->setText(position.Name);
    UpDown1->setValue(position.Examine);
    UpDown2->setValue(position.Approve);
}

TBusinessForm::TBusinessForm(TManagerContext &context, QWidget *parent) : QDialog(parent), Context(context)
{
    setWindowTitle(QStringLiteral("职务编辑"));
    ListView1 = NewReportList({{QStringLiteral("级别")},
                               {QStringLiteral("名称"), 100},
                               {QStringLiteral("请假审批最低级别"), 120},
                               {QStringLiteral("能审批的最大假期"), 120}},
                              QAbstractItemView::SingleSelection, this);
    ButtonAdd = new QPushButton(QStringLiteral("添加"), this);
    ButtonModify = new QPushButton(QStringLiteral("修改"), this);
    ButtonDelete = new QPushButton(QStringLiteral("删除"), this);
    // The two sub-dialogs are created once and reused for every add and modify, which is why the
    // add form resets itself on show.
    BusinessAddForm = new TBusinessAddForm(context, this);
    BusinessModifyForm = new TBusinessModifyForm(context, this);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {ButtonAdd, ButtonModify, ButtonDelete})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addLayout(buttons);
    resize(520, 320);

    connect(ButtonAdd, &QPushButton::clicked, this, &TBusinessForm::ButtonAddClick);
    connect(ButtonModify, &QPushButton::clicked, this, &TBusinessForm::ButtonModifyClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TBusinessForm::ButtonDeleteClick);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TBusinessForm::SetPositions(const QList<TPosition> &positions)
{
    ListView1->clear();
    // Row places are 1, 2, 3… in the given order, and HeldPlaces later reports exactly these; the
    // level column shows each position's own Level.
    for (qsizetype i = 0; i < positions.size(); ++i)
        AppendRow(positions[i], int(i + 1));
}

QList<TPosition> TBusinessForm::Positions() const
{
    QList<TPosition> positions;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        positions.append(PositionOfRow(ListView1->topLevelItem(i)));
    return positions;
}

QList<int> TBusinessForm::HeldPlaces() const
{
    QList<int> places;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        places.append(ListView1->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return places;
}

void TBusinessForm::AppendRow(const TPosition &position, int heldPlace)
{
    auto *row = new QTreeWidgetItem(ListView1, {QString::number(position.Level), position.Name,
                                                QString::number(position.Examine), QString::number(position.Approve)});
    row->setData(0, Qt::UserRole, heldPlace);
}

void TBusinessForm::ButtonAddClick()
{
    if (BusinessAddForm->exec() != QDialog::Accepted)
        return;
    TPosition position = BusinessAddForm->Position();
    // The new row is the last one, so its level is the count plus one; with six rows left after a
    // delete, the new row gets level 7.
    position.Level = ListView1->topLevelItemCount() + 1;
    AppendRow(position, 0);
}

void TBusinessForm::ButtonModifyClick()
{
    QTreeWidgetItem *row = ListView1->currentItem();
    // currentItem can still be set after the selection was cleared, so the row must also be
    // selected.
    if (!row || !row->isSelected())
        return;
    BusinessModifyForm->SetPosition(PositionOfRow(row));
    if (BusinessModifyForm->exec() != QDialog::Accepted)
        return;
    const TPosition position = BusinessModifyForm->Position();
    row->setText(1, position.Name);
    row->setText(2, QString::number(position.Examine));
    row->setText(3, QString::number(position.Approve));
}

void TBusinessForm::ButtonDeleteClick()
{
    QTreeWidgetItem *row = ListView1->currentItem();
    if (!row || !row->isSelected())
        return;
    QString warning;
    const int heldPlace = row->data(0, Qt::UserRole).toInt();
    // Only rows read from the table can have holders; an added row carries place 0 and skips the
    // count.
    if (heldPlace > 0) {
        const TResult<int> holders = CountPositionHolders(Context.Database, heldPlace);
        if (!holders) {
            Context.ShowError(ReadFailedText(holders.Reason()));
            return;
        }
        if (*holders > 0)
            warning = QStringLiteral("有%1名员工担任职务“%2”，删除后他们将没有职务，他们的申请将无人能审批。")
                          .arg(*holders)
                          .arg(row->text(1));
    }

    // The rows below move up one place: every Examine follows them.
    const int deleted = ListView1->indexOfTopLevelItem(row);
    // For each list index, the row's place after the deletion: rows above keep i + 1, the deleted
    // row gets 0 and rows below keep i, moving up one. Deleting index 2 of seven gives 1, 2, 0, 3,
    // 4, 5, 6.
    QList<int> newPlaces;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        newPlaces << (i < deleted ? i + 1 : i == deleted ? 0 : i);
    QStringList remaining; // quoted names in their new order
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (i != deleted)
            remaining << QStringLiteral("“%1”").arg(ListView1->topLevelItem(i)->text(1));
    QList<TRenumberedExamine> examines;
    QStringList changed;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *other = ListView1->topLevelItem(i);
        // The deleted row is renumbered too, so examines stays aligned by index with the list for
        // the write-back below.
        examines << RenumberExamine(other->text(2).toInt(), newPlaces);
        // The number may stay as it was while the positions it names change: say who approves.
        if (i != deleted && !examines.last().Kept)
            changed << QStringLiteral("“%1”的请假改由%2审批")
                           .arg(other->text(1), remaining.mid(0, examines.last().Examine).join(QStringLiteral("、")));
    }
    if (!changed.isEmpty())
        warning += QStringLiteral("删除后以下职务的请假审批人将改变：%1。").arg(changed.join(QStringLiteral("，")));
    // Nothing is asked when nobody holds the position and no approvers change. A refusal leaves
    // the list untouched, since every edit comes after this point.
    if (!warning.isEmpty() && !Context.Ask(warning + QStringLiteral("确定要删除吗？"), QStringLiteral("警告"), true))
        return;

    // The new Examine values are set before the row is deleted, while list indexes still match
    // examines.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        ListView1->topLevelItem(i)->setText(2, QString::number(examines[i].Examine));
    delete row;
    // Levels run 1 to n again, while each row's UserRole place is left as it was, so holders still
    // follow their original rows.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        ListView1->topLevelItem(i)->setText(0, QString::number(i + 1));
}

bool EditPositions(TManagerContext &context, QWidget *parent)
{
    TBusinessForm form(context, parent);
    // The loop repeats only when the write found the table changed. Each pass reads the table
    // again and SetPositions replaces the list, so the operator's edits from the previous pass are
    // dropped.
    for (;;) {
        const TResult<QList<TPosition>> asRead = ReadPositions(context.Database);
        if (!asRead) {
            context.ShowError(ReadFailedText(asRead.Reason()));
            return false;
        }
        form.SetPositions(*asRead);
        if (form.exec() != QDialog::Accepted)
            return false;
        // asRead goes along so WritePositions can compare it with the table as it now stands. An
        // error result, which the tests reach after a retry question is declined, returns false.
        const TResult<bool> stored = context.WriteRetrying(
            [&] { return WritePositions(context.Database, *asRead, form.Positions(), form.HeldPlaces()); });
        if (!stored)
            return false;
        // false means the table differed from asRead and nothing was written.
        if (*stored)
            return true;
        // Someone else changed the table meanwhile: his change stays, and the operator edits it anew.
        context.Inform(StaleDataText);
    }
}

} // namespace manager
