/*
 * Builds the special no-attendance dialogs. Radio buttons choose the target: all users, a list
 * filled from the employee picker, or one group from the group picker. The reason is typed or
 * chosen in an editable combo with preset reasons. Record() gathers the range, object, group ID,
 * every listed Num text and the reason into one TSpecialRecord, whichever object is chosen.
 * UpdateControls re-runs on each radio toggle, group change, reason edit and SetUsers call. The
 * add dialog resets to all users for today, and the modify dialog applies SpecialObject when
 * shown.
 */
#include "SpecialForms.h"

#include "GroupPicker.h"
#include "UserPicker.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

namespace {

QToolButton *NewHintButton(QWidget *parent, const QString &text, const QString &hint)
{
    // The tooltip carries the meaning, since the button texts are just "..." or "×".
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(hint);
    return button;
}

} // namespace

TSpecialForm::TSpecialForm(TManagerContext &context, TAllUserForm &userPicker, TAllGroupForm &groupPicker,
                           const TRunModal &runModal, QWidget *parent)
    : TDateRangeForm(context, QStringLiteral("特殊情况"), QStringLiteral("不考勤开始时间"),
                     QStringLiteral("不考勤结束时间"), parent),
      UserPicker(userPicker), GroupPicker(groupPicker), RunModal(runModal)
{
    auto *objectBox = new QGroupBox(QStringLiteral("针对对象"), this);
    RadioButtonObject1 = new QRadioButton(QStringLiteral("所有用户"), objectBox);
    RadioButtonObject2 = new QRadioButton(QStringLiteral("指定用户"), objectBox);
    // Column 0 holds the name and column 1 the Num text, as SetUsers adds them; the header is
    // hidden because the list has one visible column.
    ListViewUser = NewReportList({{QString(), 100}}, QAbstractItemView::SingleSelection, objectBox, 1);
    ListViewUser->setHeaderHidden(true);
    SpeedButton1 = NewHintButton(objectBox, QStringLiteral("..."), QStringLiteral("选择用户"));
    SpeedButton3 = NewHintButton(objectBox, QStringLiteral("×"), QStringLiteral("清除列表"));
    RadioButtonObject3 = new QRadioButton(QStringLiteral("指定组"), objectBox);
    EditGroup = new QLineEdit(objectBox);
    EditGroup->setReadOnly(true);
    SpeedButton2 = NewHintButton(objectBox, QStringLiteral("..."), QStringLiteral("选择组"));
    auto *objectLayout = new QGridLayout(objectBox);
    objectLayout->addWidget(RadioButtonObject1, 0, 0);
    objectLayout->addWidget(RadioButtonObject2, 1, 0);
    // The list spans two grid rows, so the choose and clear buttons stack beside it.
    objectLayout->addWidget(ListViewUser, 1, 1, 2, 1);
    objectLayout->addWidget(SpeedButton1, 1, 2);
    objectLayout->addWidget(SpeedButton3, 2, 2);
    objectLayout->addWidget(RadioButtonObject3, 3, 0);
    objectLayout->addWidget(EditGroup, 3, 1);
    objectLayout->addWidget(SpeedButton2, 3, 2);

    auto *reasonBox = new QGroupBox(QStringLiteral("原因"), this);
    ComboBoxRemark = new QComboBox(reasonBox);
    ComboBoxRemark->setEditable(true);
    // The combo is editable, so any reason can be typed; the three entries are only presets.
    ComboBoxRemark->addItems({QStringLiteral("停电"), QStringLiteral("考勤机故障"), QStringLiteral("网络故障")});
    (new QVBoxLayout(reasonBox))->addWidget(ComboBoxRemark);

    auto *below = new QWidget(this);
    auto *belowLayout = new QVBoxLayout(below);
    belowLayout->setContentsMargins(0, 0, 0, 0);
    belowLayout->addWidget(objectBox);
    belowLayout->addWidget(reasonBox);
    // An empty widget goes above the range because this dialog has nothing there.
    LayOut(new QWidget(this), below);

    for (QRadioButton *button : {RadioButtonObject1, RadioButtonObject2, RadioButtonObject3})
        connect(button, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(EditGroup, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(ComboBoxRemark, &QComboBox::editTextChanged, this, [this] { UpdateControls(); });
    connect(SpeedButton1, &QToolButton::clicked, this, &TSpecialForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TSpecialForm::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TSpecialForm::SpeedButton3Click);
}

void TSpecialForm::SetGroup(const TGroupChoice &group)
{
    // The ID is kept apart from the shown path; Record takes the ID, and GroupText returns the
    // path.
    SelectedGroupID = group.GroupID;
    EditGroup->setText(group.Name);
}

int TSpecialForm::ListedUserCount() const { return ListViewUser->topLevelItemCount(); }

QString TSpecialForm::GroupText() const { return EditGroup->text(); }

void TSpecialForm::SetRemark(const QString &remark) { ComboBoxRemark->setEditText(remark); }

void TSpecialForm::SetUsers(const QList<QPair<QString, QString>> &users)
{
    ListViewUser->clear();
    for (const auto &[name, num] : users)
        ListViewUser->addTopLevelItem(new QTreeWidgetItem(QStringList{name, num}));
    UpdateControls();
}

TSpecialRecord TSpecialForm::Record() const
{
    TSpecialRecord record;
    record.Range = Range();
    record.Object = CheckedOfThree(RadioButtonObject1, RadioButtonObject2);
    record.GroupID = SelectedGroupID;
    // Listed users and the group ID are gathered even when another object is checked, so the
    // record carries every column.
    for (int i = 0; i < ListViewUser->topLevelItemCount(); ++i)
        record.UserLines << ListViewUser->topLevelItem(i)->text(1);
    record.Remark = Remark();
    return record;
}

QString TSpecialForm::Remark() const { return ComboBoxRemark->currentText().trimmed(); }

void TSpecialForm::UpdateControls()
{
    // Example: with "指定用户" checked, an empty list and the reason "停电", OK stays off. With "所有用户"
    // checked, only a non-empty reason and the base range rule count.
    if (Remark().isEmpty() || (RadioButtonObject2->isChecked() && ListViewUser->topLevelItemCount() == 0) ||
        (RadioButtonObject3->isChecked() && EditGroup->text().isEmpty()))
        ButtonOk->setEnabled(false);
    else
        TDateRangeForm::UpdateControls();
}

void TSpecialForm::SpeedButton1Click()
{
    // Cancel leaves the list as it was; OK replaces the whole list with the selection, and an
    // empty selection clears it.
    if (!RunModal(UserPicker))
        return;
    QList<QPair<QString, QString>> users;
    for (const TAllUserForm::TPickedUser &user : UserPicker.SelectedUsers())
        users.append({user.Name, QString::number(user.Num)});
    SetUsers(users);
}

void TSpecialForm::SpeedButton2Click()
{
    // The current group is preselected; if the picker is cancelled or chooses nothing, the current
    // group stays.
    GroupPicker.SelectGroup(SelectedGroupID);
    if (!RunModal(GroupPicker))
        return;
    if (const std::optional<TGroupChoice> chosen = GroupPicker.ChosenGroup())
        SetGroup(*chosen);
}

// Clearing through SetUsers also re-evaluates OK.
void TSpecialForm::SpeedButton3Click() { SetUsers({}); }

void TSpecialAddForm::FormShow()
{
    SetWholeToday();
    RadioButtonObject1->setChecked(true);
    ListViewUser->clear();
    EditGroup->clear();
    SelectedGroupID = 0;
    // Dropping the index and then clearing the text leaves no preset reason showing, so OK stays
    // off until a reason is entered.
    ComboBoxRemark->setCurrentIndex(-1);
    ComboBoxRemark->setEditText(QString());
    UpdateControls();
}

void TSpecialModifyForm::FormShow()
{
    // SpecialObject, set by the page, picks which radio is checked; the toggled connections then
    // follow it.
    CheckOfThree(SpecialObject, RadioButtonObject1, RadioButtonObject2, RadioButtonObject3);
    UpdateControls();
}

} // namespace manager
