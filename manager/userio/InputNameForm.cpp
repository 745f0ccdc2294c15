/*
 * Builds the dialog for importing a user list and keeps its OK button and hint in step with what
 * has been read. ButtonExcelClick asks the context for a file and passes it to LoadWorkbook, which
 * fills TSheetPreviewModel with the trimmed cells of columns A to E for each sheet row that has
 * text. UpdateControls then enables OK and sets the hint from those rows, the chosen name column,
 * the start row and the password. showEvent clears the preview and restores DefaultPassword on
 * each showing the program asks for. WorkbookRead, which LoadWorkbook, showEvent and
 * UpdateControls share, tells "nothing read yet" apart from "read, but no usable names".
 */
#include "InputNameForm.h"

#include "ClientConfig.h"
#include "DialogButtons.h"
#include "IniFile.h"
#include "Workbook.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace manager {

namespace {
// Also the column count given to Open and RowsWithText, and the number of entries A to E in each
// column choice.
const int PreviewColumns = 5;
// Serves as both the edit's maximum length and the exact length OK requires, so the field has to
// be full once trimmed.
const int CommonPasswordLength = 6;

QString ConfiguredImportPassword()
{
    const QString configured =
        TIniFile(ClientConfigFile()).ReadString(QStringLiteral("Options"), QStringLiteral("ImportPassword"));
    // An empty ImportPassword counts as unset. The value is read once, when the dialog is built,
    // so a later change to the file only reaches a new dialog.
    return configured.isEmpty() ? QStringLiteral("580379") : configured;
}

QComboBox *ColumnChoice(int chosen, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems({"A", "B", "C", "D", "E"});
    // The chosen index is 0-based and is used directly as the index into TSheetRow::Cells, so 0
    // means column A.
    box->setCurrentIndex(chosen);
    return box;
}
} // namespace

// The preview's rows for its view: the cells under "A" to "E", the sheet row numbers at the side.
class TSheetPreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Public because UpdateControls and Request read it directly.
    QList<TSheetRow> Rows;

    void SetRows(QList<TSheetRow> rows)
    {
        // A reset swaps the whole list at once, so the view rebuilds one time rather than once per
        // row.
        beginResetModel();
        Rows = std::move(rows);
        endResetModel();
    }
    // A flat table: no item has child rows.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : PreviewColumns; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // QStringList::value gives an empty string for a missing index, so a short row shows blank
        // cells.
        return Rows[index.row()].Cells.value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return QString(QChar(u'A' + section));
        // The side header shows sheet numbers, so rows 1, 3 and 40 are labelled 1, 3 and 40, not
        // 1, 2 and 3.
        return section < Rows.size() ? QVariant(Rows[section].Number) : QVariant();
    }
};

TInputNameForm::TInputNameForm(TManagerContext &context, QWidget *parent)
    : QDialog(parent), DefaultPassword(ConfiguredImportPassword()), Context(context)
{
    setWindowTitle(QStringLiteral("导入用户名单"));
    ListView1 = new QTableView(this);
    // The view's child: a model that went first would have the view rebuild itself for every row.
    Preview = new TSheetPreviewModel(ListView1);
    ListView1->setModel(Preview);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->horizontalHeader()->setDefaultSectionSize(80);
    ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ButtonExcel = new QPushButton(QStringLiteral("打开Excel文件..."), this);
    // These defaults match TUserImportRequest: names in A, genders in B.
    ComboBox1 = ColumnChoice(0, this);
    ComboBox2 = ColumnChoice(1, this);
    UpDown1 = new QSpinBox(this);
    UpDown1->setRange(1, 100);
    // Starts at 2, the same as StartRow's default.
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
    // ButtonOk and ButtonCancel are filled by this call, and the connects below need ButtonOk, so
    // this call has to come first.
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
    // The gender column is not connected because it plays no part in enabling OK.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TInputNameForm::UpdateControls);
    connect(UpDown1, &QSpinBox::valueChanged, this, &TInputNameForm::UpdateControls);
}

void TInputNameForm::ButtonExcelClick()
{
    const QString fileName = Context.ChooseOpenFile(QStringLiteral("Excel文件(*.xlsx *.xls);;所有文件(*.*)"));
    // An empty name means the operator cancelled the file choice, and the current preview stays as
    // it was.
    if (fileName.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    LoadWorkbook(fileName);
    QGuiApplication::restoreOverrideCursor();
}

bool TInputNameForm::LoadWorkbook(const QString &fileName)
{
    Preview->SetRows({});
    QList<TSheetRow> rows;
    QString error;
    TWorkbookReader workbook;
    // Both Open and RowsWithText get PreviewColumns, so only text in A to E makes a row count.
    bool opened = workbook.Open(fileName, &error, PreviewColumns);
    if (opened) {
        // Only rows with text: a stray cell far down the sheet adds one row, not a million blank ones.
        const QList<int> numbers = workbook.RowsWithText(PreviewColumns);
        // Example: a sheet with 70000 rows that hold text fails here, and the preview stays empty.
        if (numbers.size() > MaxRows) {
            opened = false;
            error = QStringLiteral("文件%1有%2行数据，一次最多导入%3行，请分成几个文件导入。")
                        .arg(fileName)
                        .arg(numbers.size())
                        .arg(MaxRows);
        } else {
            rows.reserve(numbers.size());
            for (const int number : numbers) {
                QStringList cells;
                // Workbook columns are counted from 1, while Cells is 0-based, so Cells[0] holds
                // column A.
                for (int column = 1; column <= PreviewColumns; ++column)
                    cells << workbook.Cell(number, column).trimmed();
                rows.append({number, cells});
            }
        }
    }
    // After a failure rows is empty, so the preview is empty and UpdateControls finds no names.
    Preview->SetRows(std::move(rows));
    // This is set before UpdateControls so that the hint reflects the result of this read.
    WorkbookRead = opened;
    UpdateControls();
    if (!opened)
        Context.ShowError(QStringLiteral("操作Excel出错！%1").arg(error));
    return opened;
}

TUserImportRequest TInputNameForm::Request() const
{
    TUserImportRequest request;
    // Rows above StartRow are included too, so the import has to apply StartRow itself.
    request.Rows = Preview->Rows;
    request.NameColumn = ComboBox1->currentIndex();
    request.GenderColumn = ComboBox2->currentIndex();
    request.StartRow = UpDown1->value();
    // Trimmed in the same way as the check in UpdateControls, so the password that passed is the
    // one sent.
    request.Password = Edit2->text().trimmed();
    return request;
}

void TInputNameForm::showEvent(QShowEvent *event)
{
    // Reset when the program shows the dialog, not when the window system shows it again.
    if (!event->spontaneous()) {
        // Clears the last workbook: without this, OK could stay enabled for rows the operator has
        // not just loaded.
        Preview->SetRows({});
        WorkbookRead = false;
        Edit2->setText(DefaultPassword);
        UpdateControls();
    }
    QDialog::showEvent(event);
}

void TInputNameForm::UpdateControls()
{
    bool names = false;
    for (const TSheetRow &row : std::as_const(Preview->Rows))
        if (row.Number >= UpDown1->value() && !row.Cells.value(ComboBox1->currentIndex()).isEmpty()) {
            names = true;
            break;
        }
    // Spaces around the text do not count: "12345 " has a trimmed length of 5, so OK stays
    // disabled.
    const bool password = Edit2->text().trimmed().size() == CommonPasswordLength;
    ButtonOk->setEnabled(names && password);
    // Before any read the hint is empty while OK stays disabled. Once names are found, the hint
    // only asks for the password if it is not 6 characters.
    if (!WorkbookRead || names)
        Hint->setText(password || !WorkbookRead ? QString()
                                                : QStringLiteral("请输入%1位的统一密码。").arg(CommonPasswordLength));
    else if (Preview->Rows.isEmpty())
        Hint->setText(QStringLiteral("工作表是空的。"));
    else
        Hint->setText(QStringLiteral("%1列从第%2行起没有姓名，请选择姓名所在的列和开始行。")
                          .arg(ComboBox1->currentText())
                          .arg(UpDown1->value()));
}

} // namespace manager
