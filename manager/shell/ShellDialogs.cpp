/*
 * Builds the small dialogs the pages share, and the protection check. TPassForm only collects
 * text. CheckProtection takes any prompt as a function, compares the answer, and records a pass in
 * the context's ProtectionUnlocked. TSelectMachineForm lists the connected terminals with check
 * boxes and keeps MachIDs in step with the list's rows; once KeepMachinesCurrent is called, a
 * TMachineListRefresh refills it while it shows. TResultListForm shows a listed result and copies
 * or saves it through the context's hooks. TWaitForm is a wait window the operator cannot close,
 * TAboutForm is the About box, and Picture gives each dialog its fixed-size standard icon.
 */
#include "ShellDialogs.h"
#include "CodedValues.h"
#include "DialogButtons.h"
#include "MachineListRefresh.h"
#include "ManagerContext.h"
#include "PageWidgets.h"
#include "ProgramVersion.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace manager {

namespace {

// A label showing the style's standard icon in a size-by-size square: 32 pixels in the prompts and
// 96 in the About box.
QLabel *Picture(const QStyle *style, QStyle::StandardPixmap icon, int size)
{
    auto *picture = new QLabel;
    // Styles may have the picture only smaller; it is drawn at the size asked for.
    picture->setPixmap(
        style->standardIcon(icon).pixmap(size, size).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The fixed size keeps the layout from giving the picture more or less room than the scaled
    // pixmap fills.
    picture->setFixedSize(size, size);
    return picture;
}

} // namespace

TPassForm::TPassForm(QWidget *parent) : QDialog(parent), Edit1(new QLineEdit)
{
    setWindowTitle(QStringLiteral("保护密码"));
    MaskAsPassword(Edit1);
    auto *prompt = new QVBoxLayout;
    prompt->addWidget(new QLabel(QStringLiteral("请输入密码：")));
    prompt->addWidget(Edit1);
    auto *body = new QHBoxLayout;
    body->addWidget(Picture(style(), QStyle::SP_MessageBoxWarning, 32));
    body->addLayout(prompt);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Edit1, &QLineEdit::textChanged, this, &TPassForm::Edit1Change);
    // Edit1 starts empty, so this first call leaves OK disabled when the dialog opens.
    Edit1Change();
}

// Blanks alone do not count: "   " leaves OK disabled and " 4" enables it. Password still returns
// the text untrimmed, blanks included.
void TPassForm::Edit1Change() { ButtonOk->setEnabled(!Edit1->text().trimmed().isEmpty()); }

void TPassForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) // shown again by the window system: keep what was typed
        return;
    // A show started from code, such as exec(), starts from an empty edit with the focus in it, so
    // a password typed for an earlier command is not offered again.
    Edit1->clear();
    Edit1->setFocus();
    // clear() emits textChanged only when there was text to remove, so OK is disabled here
    // directly as well.
    ButtonOk->setEnabled(false);
}

QString TPassForm::Password() const { return Edit1->text(); }

// Example with accessCode "492": an answer of "492" passes and sets ProtectionUnlocked, so later
// calls return true without calling askPassword. An answer of "492 " fails with the message and
// leaves the flag clear, so the next call asks again.
bool CheckProtection(TManagerContext &context, const QString &accessCode,
                     const std::function<std::optional<QString>()> &askPassword)
{
    if (context.ProtectionUnlocked)
        return true;
    const std::optional<QString> typed = askPassword();
    if (!typed)
        return false;
    if (*typed != accessCode) {
        context.Inform(QStringLiteral("密码错误。"));
        return false;
    }
    context.ProtectionUnlocked = true;
    return true;
}

// Label1 starts with DefaultLabel and MachineNote stays hidden. The first UpdateControls sets OK
// for the empty list.
TSelectMachineForm::TSelectMachineForm(QWidget *parent)
    : QDialog(parent), Label1(new QLabel(DefaultLabel)), CheckListBox1(new QListWidget), MachineNote(new QLabel)
{
    setWindowTitle(QStringLiteral("选择考勤机"));
    // Every item gets the same height (Fill sets 20 pixels), so the list can skip measuring each
    // one.
    CheckListBox1->setUniformItemSizes(true);
    MachineNote->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(CheckListBox1);
    layout->addWidget(MachineNote);
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    // A check changed by hand reaches UpdateControls through itemChanged. Fill and the refill
    // block this signal and call UpdateControls once themselves.
    connect(CheckListBox1, &QListWidget::itemChanged, this, &TSelectMachineForm::UpdateControls);
    UpdateControls();
}

void TSelectMachineForm::KeepMachinesCurrent(TManagerContext &context)
{
    // Once MachineList is set, UpdateControls also keeps OK off while Reading() is true.
    MachineList = new TMachineListRefresh(context, *this, *MachineNote);
    connect(MachineList, &TMachineListRefresh::Changed, this, [this] {
        // The checked MachIDs are taken before Fill clears the items, and are checked again by
        // MachID rather than by row. A terminal that moved keeps its mark, and a checked terminal
        // that is no longer connected drops out.
        const QList<int> checked = CheckedMachIDs();
        Fill(MachineList->Machines());
        // Blocked so that re-checking does not call UpdateControls once per item; the single call
        // after the loop covers them all.
        const QSignalBlocker quiet(CheckListBox1);
        for (int i = 0; i < CheckListBox1->count(); ++i)
            if (checked.contains(MachIDs.at(i).toInt()))
                CheckListBox1->item(i)->setCheckState(Qt::Checked);
        UpdateControls();
    });
}

// Items and MachIDs entries are appended together, so MachIDs.at(i) is the terminal of item i. For
// example, statuses 2, 0, 2 for IDs 3, 5, 7 give two items and MachIDs {"3", "7"}.
void TSelectMachineForm::Fill(const QList<TMachineRecord> &machines)
{
    const QSignalBlocker quiet(CheckListBox1);
    CheckListBox1->clear();
    MachIDs.clear();
    for (const TMachineRecord &machine : machines) {
        if (machine.Status != msConnected)
            continue;
        auto *item = new QListWidgetItem(machine.MachName, CheckListBox1);
        // Items are enabled and checkable only, not selectable, so the choice is carried by the
        // check states alone.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // The height is fixed at 20 pixels; the width is left to the item's own hint.
        item->setSizeHint(QSize(item->sizeHint().width(), 20));
        MachIDs << QString::number(machine.MachID);
    }
    UpdateControls();
}

// Reads the check states in row order and maps them through MachIDs. For example, with terminals 3
// and 7 listed and only the second checked, the result is {7}.
QList<int> TSelectMachineForm::CheckedMachIDs() const
{
    QList<int> checked;
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            checked << MachIDs.at(i).toInt();
    return checked;
}

// Example: with AllowNone false, AllowMany false and two items checked, checked == 1 is false, so
// OK stays disabled; with AllowMany set it would be enabled. Before KeepMachinesCurrent,
// MachineList is null, so reading is false.
void TSelectMachineForm::UpdateControls()
{
    const qsizetype checked = CheckedMachIDs().size();
    const bool reading = MachineList && MachineList->Reading();
    ButtonOk->setEnabled(!reading && (AllowNone || (AllowMany ? checked >= 1 : checked == 1)));
}

TResultListForm::TResultListForm(TManagerContext &context, QWidget *parent)
    : QDialog(parent), Label1(new QLabel), Memo1(new QPlainTextEdit),
      ButtonCopy(new QPushButton(QStringLiteral("复制"))), ButtonSave(new QPushButton(QStringLiteral("保存..."))),
      ButtonOk(new QPushButton(QStringLiteral("确定"))), Context(context)
{
    setWindowTitle(QStringLiteral("信息"));
    Label1->setWordWrap(true);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Memo1->setReadOnly(true);
    // Without wrapping each name keeps to one line, so the block count equals the name count:
    // 2,001 names give 2,001 blocks.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *body = new QHBoxLayout;
    body->addWidget(Picture(style(), QStyle::SP_MessageBoxInformation, 32), 0, Qt::AlignTop);
    body->addWidget(Label1, 1);
    // This dialog builds its own button row: Copy and Save on the left, a stretch, then OK. OK is
    // the default button, so Enter closes the dialog.
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonCopy);
    buttons->addWidget(ButtonSave);
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    ButtonOk->setDefault(true);
    // A starting size only; showEvent shrinks it to the screen when needed.
    resize(520, 420);
    connect(ButtonCopy, &QPushButton::clicked, this, &TResultListForm::ButtonCopyClick);
    connect(ButtonSave, &QPushButton::clicked, this, &TResultListForm::ButtonSaveClick);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Result is kept for WholeText. The label text comes from ListedResultText, while Memo1 holds only
// the names, one per line.
void TResultListForm::SetResult(const TListedResult &result)
{
    Result = result;
    Label1->setText(ListedResultText(result));
    Memo1->setPlainText(result.Names.join(QLatin1Char('\n')));
}

// Example: summary "S", title "T" and names A and B give "S\nT\nA\nB\n". An empty summary drops
// the first line, and the final newline ends the last name's line.
QString TResultListForm::WholeText() const
{
    QStringList lines;
    if (!Result.Summary.isEmpty())
        lines << Result.Summary;
    lines << Result.ListTitle << Result.Names;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TResultListForm::ButtonCopyClick() { QGuiApplication::clipboard()->setText(WholeText()); }

void TResultListForm::ButtonSaveClick()
{
    const QString fileName =
        Context.ChooseSaveFile(QStringLiteral("文本文件(*.txt);;所有文件(*.*)"), QStringLiteral("名单.txt"));
    // An empty name means the operator chose no file, and nothing is written.
    if (fileName.isEmpty())
        return;
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was. The checks stop at the first failure, and its
    // errorString is shown, for example for a folder that does not exist.
    if (!file.open(QIODevice::WriteOnly) || file.write(WholeText().toUtf8()) < 0 || !file.commit())
        Context.ShowError(QStringLiteral("保存文件出错：%1").arg(file.errorString()));
}

// However long the list, the window keeps within the screen; the list scrolls.
void TResultListForm::showEvent(QShowEvent *event)
{
    // Runs before the base showEvent, so the window is already sized and placed when it appears.
    // Without a screen it keeps its size.
    if (const QScreen *desktop = screen()) {
        const QRect room = desktop->availableGeometry();
        // The frame's extra width and height are taken off the available room, so the whole
        // window, title bar included, fits.
        const QSize frame = frameGeometry().size() - geometry().size();
        resize(size().boundedTo(room.size() - frame));
        // Centres the window on the available room. With room 0,0 1920x1040 and a 520x420 window,
        // room.center() is (959, 519) and rect().center() is (259, 209), so the window moves to
        // (700, 310).
        move(room.center() - rect().center());
    }
    QDialog::showEvent(event);
}

// CustomizeWindowHint with only WindowTitleHint gives a title bar without the close button the
// system would otherwise add.
TWaitForm::TWaitForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new QLabel(QStringLiteral("请稍候..."))), Label2(new QLabel(QStringLiteral("正在处理")))
{
    setWindowTitle(QStringLiteral("操作考勤机"));
    // Modeless, so the caller's work goes on and it can update the labels while the window shows.
    setModal(false);
    setMinimumSize(272, 63);
    auto *busy = new QProgressBar;
    busy->setRange(0, 0); // runs without end while shown
    busy->setTextVisible(false);
    busy->setFixedHeight(12);
    auto *texts = new QVBoxLayout;
    texts->addWidget(Label1);
    texts->addWidget(Label2);
    texts->addWidget(busy);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Picture(style(), QStyle::SP_BrowserReload, 32));
    layout->addLayout(texts);
}

// A close request, from the window system or from close(), is refused. hide() sends no close
// event, so the caller can still take the window away.
void TWaitForm::closeEvent(QCloseEvent *event) { event->ignore(); }

TAboutForm::TAboutForm(QWidget *parent)
    : QDialog(parent), LabelCompany(new QLabel), LabelQQ(new QLabel), LabelEmail(new QLabel)
{
    setWindowTitle(QStringLiteral("关于"));
    setMinimumSize(318, 191);
    LabelCompany->setCursor(Qt::PointingHandCursor);
    LabelCompany->setStyleSheet(QStringLiteral("color: blue;"));
    LabelCompany->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label's link carries only "#". A click opens LinkTarget as it is at that moment, so
    // SetTexts can change the target at any time.
    connect(LabelCompany, &QLabel::linkActivated, this, [this] { QDesktopServices::openUrl(QUrl(LinkTarget)); });
    auto *texts = new QVBoxLayout;
    texts->addWidget(new QLabel(QStringLiteral("分布式网络考勤系统")));
    texts->addWidget(new QLabel(QStringLiteral("版本：V") + ProgramVersion()));
    texts->addWidget(LabelCompany);
    texts->addWidget(LabelQQ);
    texts->addWidget(LabelEmail);
    auto *body = new QHBoxLayout;
    body->addWidget(Picture(style(), QStyle::SP_ComputerIcon, 96));
    body->addLayout(texts);
    auto *bevel = new QFrame;
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    auto *button = new QPushButton(QStringLiteral("确定"));
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(bevel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button);
    layout->addLayout(buttons);
}

void TAboutForm::SetTexts(const QString &company, const QString &qq, const QString &link, const QString &email)
{
    // The whole text is the link, so that a click anywhere on it opens the target.
    LabelCompany->setText(QStringLiteral("<a href=\"#\" style=\"color: blue;\">%1</a>").arg(company.toHtmlEscaped()));
    // Escaping company above makes characters such as < or & show as text inside the link.
    LabelQQ->setText(qq);
    LinkTarget = link;
    LabelEmail->setText(email);
}

} // namespace manager
