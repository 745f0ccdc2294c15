#pragma once
// "导入用户名单": the first five columns of a workbook's first sheet as a preview, the columns of the
// names and genders, the first sheet row to import and the common password of the imported users.
// The preview holds the sheet rows that have text in those columns, each beside its row number, so
// that its size follows what the sheet holds, not the number of its last row.

#include "ManagerContext.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace manager {

class TSheetPreviewModel;

// A row of the preview: its number on the sheet and its cells of columns A to E, trimmed.
struct TSheetRow {
    int Number = 0;
    QStringList Cells;
    bool operator==(const TSheetRow &) const = default;
};

// What the import takes from the dialog after OK.
struct TUserImportRequest {
    QList<TSheetRow> Rows; // the preview's rows, in sheet order
    int NameColumn = 0;    // 0 column A to 4 column E
    int GenderColumn = 1;
    int StartRow = 2; // the first sheet row imported, counted from 1
    QString Password; // the common password, trimmed
};

class TInputNameForm : public QDialog {
    Q_OBJECT
public:
    TInputNameForm(TManagerContext &context, QWidget *parent = nullptr);

    // One import takes at most this many sheet rows: as many as an .xls sheet has.
    static constexpr int MaxRows = 65536;

    // Reads the first sheet into the preview: every row that holds more than blanks in the previewed
    // columns. A workbook that cannot be read, or that has more than MaxRows such rows, shows
    // "操作Excel出错！" with the reason; false then.
    bool LoadWorkbook(const QString &fileName);
    TUserImportRequest Request() const;

    // The common password offered at every showing: [Options] ImportPassword of the client's
    // config.ini, "580379" when the file does not set it.
    QString DefaultPassword;

    QTableView *ListView1; // the preview, the sheet's row numbers in its vertical header
    QPushButton *ButtonExcel;
    QComboBox *ComboBox1; // the names' column
    QComboBox *ComboBox2; // the genders' column
    QSpinBox *UpDown1;    // the first row, 1 to 100
    QLineEdit *Edit2;     // the common password, at most 6 characters
    QLabel *Hint;         // why OK rests while a workbook is read
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

public slots:
    void ButtonExcelClick();

protected:
    // Each showing starts with an empty preview and the default password; the column choices and
    // the start row keep the operator's last values.
    void showEvent(QShowEvent *event) override;

private:
    // OK needs a name in the chosen column from the start row on and a password of exactly 6
    // characters; Hint says which is missing.
    void UpdateControls();
    bool WorkbookRead = false;
    TSheetPreviewModel *Preview;
    TManagerContext &Context;
};

} // namespace manager
