/*
 * Builds the shift-replacement dialogs on top of the date-range form. The form has two read-only
 * name rows, each with a "..." button that runs the shared employee picker modally, plus a remark
 * row. The chosen employees live in Num fields beside the shown names, and SetEmployees and
 * Employees move them in and out together as one TReplaceEmployees. Every name change re-runs
 * UpdateControls, which decides whether OK is enabled. The add dialog resets all of this on show,
 * while the modify dialog shows whatever the caller set beforehand.
 */
#include "ReplaceForms.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace manager {

namespace {

// A read-only name with its "..." button, as one form row.
QWidget *NameRow(QWidget *parent, QLineEdit *&edit, QToolButton *&button)
{
    // The edit and button come back through the reference parameters so the constructor can store
    // them straight into its members.
    auto *row = new QWidget(parent);
    edit = new QLineEdit(row);
    edit->setReadOnly(true);
    button = new QToolButton(row);
    button->setText(QStringLiteral("..."));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit);
    layout->addWidget(button);
    return row;
}

} // namespace

TReplaceForm::TReplaceForm(TManagerContext &context, TAllUserForm &userPicker, const TRunModal &runModal,
                           QWidget *parent)
    : TDateRangeForm(context, QStringLiteral("代班换班"), QStringLiteral("开始时间"), QStringLiteral("结束时间"),
                     parent),
      UserPicker(userPicker), RunModal(runModal)
{
    // The two name rows go above the date range and the remark row below it, as the two widgets
    // handed to LayOut.
    auto *above = new QWidget(this);
    auto *aboveForm = new QFormLayout(above);
    aboveForm->setContentsMargins(0, 0, 0, 0);
    aboveForm->addRow(QStringLiteral("上班人："), NameRow(above, EditName1, SpeedButton1));
    aboveForm->addRow(QStringLiteral("被代班人："), NameRow(above, EditName2, SpeedButton2));
    LayOut(above, NewRemarkRow(EditRemark));

    // The names are read-only, so they change only through SetEmployees, a pick or FormShow, and
    // each of these re-evaluates OK through this connection.
    for (QLineEdit *name : {EditName1, EditName2})
        connect(name, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(SpeedButton1, &QToolButton::clicked, this, &TReplaceForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TReplaceForm::SpeedButton2Click);
}

void TReplaceForm::SetEmployees(const TReplaceEmployees &employees)
{
    // The Nums are kept apart from the names because only the names are shown; Employees later
    // reads the names back from the edits.
    WorkerNum = employees.WorkerNum;
    WorkerGroupID = employees.WorkerGroupID;
    ReplacedNum = employees.ReplacedNum;
    EditName1->setText(employees.WorkerName);
    EditName2->setText(employees.ReplacedName);
}

TReplaceEmployees TReplaceForm::Employees() const
{
    return {WorkerNum, EditName1->text(), WorkerGroupID, ReplacedNum, EditName2->text()};
}

void TReplaceForm::SetRemark(const QString &remark) { EditRemark->setText(remark); }

QString TReplaceForm::Remark() const { return EditRemark->text().trimmed(); }

void TReplaceForm::UpdateControls()
{
    // The two employees are told apart by their Num, not by their names.
    if (EditName1->text().isEmpty() || EditName2->text().isEmpty() || WorkerNum == ReplacedNum)
        ButtonOk->setEnabled(false);
    else
        TDateRangeForm::UpdateControls();
}

std::optional<TAllUserForm::TPickedUser> TReplaceForm::PickUser()
{
    // Yields nothing if the picker is cancelled or closed with an empty selection; with several
    // users selected, only the first is taken.
    if (!RunModal(UserPicker) || UserPicker.SelectedUsers().isEmpty())
        return std::nullopt;
    return UserPicker.SelectedUsers().first();
}

void TReplaceForm::SpeedButton1Click()
{
    if (const auto user = PickUser()) {
        WorkerNum = user->Num;
        // Only the worker's group is recorded; the replaced employee keeps just a Num and a name.
        WorkerGroupID = user->GroupID;
        EditName1->setText(user->Name);
        UpdateControls();
    }
}

void TReplaceForm::SpeedButton2Click()
{
    if (const auto user = PickUser()) {
        ReplacedNum = user->Num;
        EditName2->setText(user->Name);
        UpdateControls();
    }
}

void TReplaceAddForm::FormShow()
{
    // Zeroing the Nums together with the names keeps a stale Num from surviving into a new entry.
    WorkerNum = 0;
    ReplacedNum = 0;
    WorkerGroupID = 0;
    EditName1->clear();
    EditName2->clear();
    SetWholeToday();
    EditRemark->clear();
    UpdateControls();
}

// Nothing is reset here, so the values the page set before showing stay; only OK is re-evaluated.
void TReplaceModifyForm::FormShow() { UpdateControls(); }

} // namespace manager
