#include "InputNameForm.h"

#include "ClientConfig.h"
#include "DialogButtons.h"
#include "IniFile.h"
#include "ReportView.h"
#include "Workbook.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

namespace {
const int PreviewColumns = 5;
const int CommonPasswordLength = 6;

QString ConfiguredImportPassword()
{
    const QString configured =
        TIniFile(ClientConfigFile()).ReadString(QStringLiteral("Options"), QStringLiteral("ImportPassword"));
    return configured.isEmpty() ? QStringLiteral("580379") : configured;
}

QComboBox *ColumnChoice(int chosen, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems({"A", "B", "C", "D", "E"});
    box->setCurrentIndex(chosen);
    return box;
}
} // namespace

TInputNameForm::TInputNameForm(TManagerContext &context, QWidget *parent)
    : QDialog(parent), DefaultPassword(ConfiguredImportPassword()), Context(context)
{
    setWindowTitle(QStringLiteral("导入用户名单"));
    ListView1 = NewReportList({{"A", 80}, {"B", 80}, {"C", 80}, {"D", 80}, {"E", 80}},
                              QAbstractItemView::SingleSelection, this);
    ButtonExcel = new QPushButton(QStringLiteral("打开Excel文件..."), this);
    ComboBox1 = ColumnChoice(0, this);
    ComboBox2 = ColumnChoice(1, this);
    UpDown1 = new QSpinBox(this);
    UpDown1->setRange(1, 100);
    UpDown1->setValue(2);
    Edit2 = new QLineEdit(this);
    Edit2->setMaxLength(CommonPasswordLength);
    Hint = new QLabel(this);
    Hint->setWordWrap(true);
    auto *choices = new QGridLayout;
    choices->addWidget(new QLabel(QStringLiteral("姓名所在的列:"), this), 0, 0);
    choices->addWidget(ComboBox1, 1, 0);
    choices->addWidget(new QLabel(QStringLiteral("性别所在的列:"), this), 0, 1);
    choices->addWidget(ComboBox2, 1, 1);
    choices->addWidget(new QLabel(QStringLiteral("从第几行开始:"), this), 0, 2);
    choices->addWidget(UpDown1, 1, 2);
    choices->addWidget(new QLabel(QStringLiteral("统一设置密码："), this), 0, 3);
    choices->addWidget(Edit2, 1, 3);
    QDialogButtonBox *buttons = OkCancelButtons(this, ButtonOk, ButtonCancel);
    buttons->addButton(ButtonExcel, QDialogButtonBox::ActionRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addLayout(choices);
    layout->addWidget(Hint);
    layout->addWidget(buttons);
    resize(520, 400);
    setFixedSize(size());

    connect(ButtonExcel, &QPushButton::clicked, this, &TInputNameForm::ButtonExcelClick);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    // A password shortened after a workbook was read must not pass.
    connect(Edit2, &QLineEdit::textChanged, this, &TInputNameForm::UpdateControls);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TInputNameForm::UpdateControls);
    connect(UpDown1, &QSpinBox::valueChanged, this, &TInputNameForm::UpdateControls);
}

void TInputNameForm::ButtonExcelClick()
{
    const QString fileName = Context.ChooseOpenFile(QStringLiteral("Excel文件(*.xlsx *.xls);;所有文件(*.*)"));
    if (fileName.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    LoadWorkbook(fileName);
    QGuiApplication::restoreOverrideCursor();
}

bool TInputNameForm::LoadWorkbook(const QString &fileName)
{
    ListView1->clear();
    TWorkbookReader workbook;
    QString error;
    const bool opened = workbook.Open(fileName, &error);
    if (opened) {
        // Blank rows after the last name are no rows of the list: a sheet used down to its last row
        // would otherwise preview a million of them.
        const int lastRow = workbook.LastRowWithText(PreviewColumns);
        QList<QTreeWidgetItem *> rows;
        rows.reserve(lastRow);
        for (int row = 1; row <= lastRow; ++row) {
            QStringList cells;
            for (int column = 1; column <= PreviewColumns; ++column)
                cells << workbook.Cell(row, column).trimmed();
            rows.append(new QTreeWidgetItem(cells));
        }
        ListView1->addTopLevelItems(rows);
    }
    WorkbookRead = opened;
    UpdateControls();
    if (!opened)
        Context.ShowError(QStringLiteral("操作Excel出错！%1").arg(error));
    return opened;
}

TUserImportRequest TInputNameForm::Request() const
{
    TUserImportRequest request;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ListView1->topLevelItem(i);
        QStringList cells;
        for (int column = 0; column < PreviewColumns; ++column)
            cells << row->text(column);
        request.Rows << cells;
    }
    request.NameColumn = ComboBox1->currentIndex();
    request.GenderColumn = ComboBox2->currentIndex();
    request.StartRow = UpDown1->value();
    request.Password = Edit2->text().trimmed();
    return request;
}

void TInputNameForm::showEvent(QShowEvent *event)
{
    // Reset when the program shows the dialog, not when the window system shows it again.
    if (!event->spontaneous()) {
        ListView1->clear();
        WorkbookRead = false;
        Edit2->setText(DefaultPassword);
        UpdateControls();
    }
    QDialog::showEvent(event);
}

void TInputNameForm::UpdateControls()
{
    bool names = false;
    for (int i = UpDown1->value() - 1; !names && i < ListView1->topLevelItemCount(); ++i)
        names = !ListView1->topLevelItem(i)->text(ComboBox1->currentIndex()).isEmpty();
    const bool password = Edit2->text().trimmed().size() == CommonPasswordLength;
    ButtonOk->setEnabled(names && password);
    if (!WorkbookRead || names)
        Hint->setText(password || !WorkbookRead ? QString()
                                                : QStringLiteral("请输入%1位的统一密码。").arg(CommonPasswordLength));
    else if (ListView1->topLevelItemCount() == 0)
        Hint->setText(QStringLiteral("工作表是空的。"));
    else
        Hint->setText(QStringLiteral("%1列从第%2行起没有姓名，请选择姓名所在的列和开始行。")
                          .arg(ComboBox1->currentText())
                          .arg(UpDown1->value()));
}

} // namespace manager
