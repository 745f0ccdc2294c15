// The user import from a workbook (preview, column and row choices, password, group, position,
// names already used or with control characters) and the export of the user list.
#include "GroupPaths.h"
#include "IniFile.h"
#include "InputNameForm.h"
#include "ManagerTestDatabase.h"
#include "Md5.h"
#include "RecordColumns.h"
#include "SeedRows.h"
#include "UserExport.h"
#include "UserImport.h"
#include "UserList.h"
#include "UserPage.h"
#include "Workbook.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace manager;

namespace {

// A workbook whose first sheet holds rows from row 1, columns from A.
QString WriteWorkbook(const QString &folder, const QList<QStringList> &rows)
{
    // Blank strings are not written, so such a cell is absent from the sheet.
    TWorkbookWriter workbook;
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < rows[row].size(); ++column)
            if (!rows[row][column].isEmpty())
                workbook.SetCell(row + 1, column + 1, rows[row][column]);
    // Every call writes the same file name in folder, replacing whatever an earlier call wrote.
    const QString fileName = folder + QStringLiteral("/名单.xlsx");
    QString error;
    // Empty when saving failed, which callers check.
    return workbook.SaveAs(fileName, &error) ? fileName : QString();
}

QStringList FiveCells(const QStringList &cells)
{
    // Cut or padded to the five columns, A to E, that a preview keeps.
    QStringList five = cells.mid(0, 5);
    while (five.size() < 5)
        five << QString();
    return five;
}

// The preview's rows: the sheet row numbers, and the cells of each.
QList<int> PreviewNumbers(const TInputNameForm &form)
{
    // These are sheet row numbers, so blank rows the preview leaves out show as gaps.
    QList<int> numbers;
    for (const TSheetRow &row : form.Request().Rows)
        numbers << row.Number;
    return numbers;
}
QList<QStringList> PreviewCells(const TInputNameForm &form)
{
    QList<QStringList> cells;
    for (const TSheetRow &row : form.Request().Rows)
        cells << row.Cells;
    return cells;
}

// Sheet rows numbered from 1, as a preview holds them.
QList<TSheetRow> SheetRows(const QList<QStringList> &rows)
{
    // Numbered 1, 2, 3 and so on with no gaps, unlike a preview, which leaves blank rows out.
    QList<TSheetRow> numbered;
    for (int i = 0; i < rows.size(); ++i)
        numbered.append({i + 1, FiveCells(rows[i])});
    return numbered;
}

// Holds the Staff columns the checks compare; the gender is read as Male.
struct TStaffRow {
    QString LoginName, UserName;
    bool Male;
    QString Password;
    int Business, GroupID;
};

// Reads Staff in Num order; it returns an empty list when the query fails or when any row breaks
// the rules below, which makes the callers' comparisons fail.
QList<TStaffRow> StaffRows(TRWDatabaseClass &db)
{
    QList<TStaffRow> rows;
    TDbQuery query(db);
    TJoinedSelect select;
    for (const TColumn &column : {Staff::LoginName, Staff::UserName, Staff::Gender, Staff::Password, Staff::Business,
                                  Staff::GroupID, Staff::Active, Staff::Admin, Staff::Syn})
        select.Add(column);
    // The sum of the seven WorkTime columns; any work period that is set makes it non-zero.
    const TResultColumn workTimes =
        select.AddExpression("WorkTime1+WorkTime2+WorkTime3+WorkTime4+WorkTime5+WorkTime6+WorkTime7");
    if (!query.Exec("select " + select.List() + " from Staff ORDER BY Num"))
        return rows;
    while (query.Next()) {
        // Every imported user may sign in on the web, is no administrator, not yet on the terminals
        // and has no work periods.
        if (!query.Bool(Staff::Active) || query.Bool(Staff::Admin) || query.Bool(Staff::Syn) ||
            query.Int(workTimes) != 0)
            return {};
        rows.append({query.Text(Staff::LoginName), query.Text(Staff::UserName), query.Bool(Staff::Gender),
                     query.Text(Staff::Password), query.Int(Staff::Business), query.Int(Staff::GroupID)});
    }
    return rows;
}

QStringList Names(const QList<TStaffRow> &rows)
{
    QStringList names;
    for (const TStaffRow &row : rows)
        names << row.UserName;
    return names;
}

// One letter per row, M for male and F for female, e.g. FMMMM.
QString Genders(const QList<TStaffRow> &rows)
{
    QString genders;
    for (const TStaffRow &row : rows)
        genders += row.Male ? u'M' : u'F';
    return genders;
}

// The sheet of the import cases: a header row, then names in A, genders in B, logins in C.
const QList<QStringList> &StaffSheet()
{
    // Row 7 repeats row 2's 张三; the gender cells "F", empty and "12" all import as male; 赵六 has no
    // login in C.
    static const QList<QStringList> rows = {
        {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("工号")},
        {QStringLiteral("张三"), QStringLiteral("女"), "zhang"},
        {QStringLiteral("李四"), QStringLiteral("男"), "li"},
        {QStringLiteral("王五"), "F", "wang"},
        {QStringLiteral("赵六"), "", ""},
        {QStringLiteral("孙七"), "12", "sun"},
        {QStringLiteral("张三"), QStringLiteral("女"), "zhang2"},
    };
    return rows;
}

} // namespace

// Each test starts from a newly opened and seeded database; what the context showed or asked is
// read back through Errors, Told, Asked and StatusUpdates.
class TestUserIo : public QObject, TManagerTestDatabase {
    Q_OBJECT

private slots:
    void init()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        QVERIFY(SeedDatabase(Context->Database));
    }

    void cleanup() { CloseDatabase(); }

    void previewShowsEverySheetRowWithText_data()
    {
        QTest::addColumn<QList<QStringList>>("sheet");
        QTest::addColumn<QList<int>>("previewRows"); // their numbers on the sheet
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<QString>("hint");
        // The hint names column A and row 2, the form's default name column and start row.
        const QString noNames = QStringLiteral("A列从第2行起没有姓名，请选择姓名所在的列和开始行。");
        // Every row with text is shown, the header included; the start row matters only to the
        // import.
        QTest::newRow("header and names") << StaffSheet() << QList<int>{1, 2, 3, 4, 5, 6, 7} << true << QString();
        // There is no name in A from row 2 on, so OK stays disabled and the hint asks the operator
        // to choose.
        QTest::newRow("A1 empty, names in B")
            << QList<QStringList>{{"", QStringLiteral("张三")}, {"", QStringLiteral("李四")}} << QList<int>{1, 2}
            << false << noNames;
        // A row with text only in B still counts, and one name is enough to enable OK.
        QTest::newRow("an empty A in between")
            << QList<QStringList>{{"a"}, {"b"}, {"", "x"}, {"c"}} << QList<int>{1, 2, 3, 4} << true << QString();
        // Blanks count as no text, but row 2 stays because B holds x.
        QTest::newRow("blanks only in A")
            << QList<QStringList>{{"a"}, {"   ", "x"}, {"c"}} << QList<int>{1, 2, 3} << true << QString();
        // F is dropped and cells are trimmed; the only row is row 1, above the start row, so no
        // name is found.
        QTest::newRow("columns after E left out")
            << QList<QStringList>{{" a ", "b", "c", "d", " e ", "f"}} << QList<int>{1} << false << noNames;
        // Row 2 holds only blanks, row 3 nothing, and rows 5 and 6 only text beyond E, so all four
        // are left out; rows 1 and 4 keep their numbers.
        QTest::newRow("blank rows left out, with their numbers")
            << QList<QStringList>{{"a"}, {"  "}, {}, {"b"}, {"  ", "", "", "", "", "f"}, {"", "", "", "", "", "g"}}
            << QList<int>{1, 4} << true << QString();
    }

    void previewShowsEverySheetRowWithText()
    {
        QFETCH(QList<QStringList>, sheet);
        QFETCH(QList<int>, previewRows);
        QFETCH(bool, okEnabled);
        QFETCH(QString, hint);
        const QString fileName = WriteWorkbook(Test->Home, sheet);
        QVERIFY(!fileName.isEmpty());
        TInputNameForm form(*Context);
        // The open-file question answers with the written workbook, so the Excel button loads it
        // without a dialog.
        Context->ChooseOpenFile = [&fileName](const QString &) { return fileName; };
        form.show();
        form.ButtonExcel->click();
        QVERIFY(Errors.isEmpty());
        QList<QStringList> expected;
        // The preview's cells are expected trimmed and cut to five.
        for (const int row : previewRows) {
            QStringList cells;
            for (const QString &cell : FiveCells(sheet[row - 1]))
                cells << cell.trimmed();
            expected << cells;
        }
        QCOMPARE(PreviewNumbers(form), previewRows);
        QCOMPARE(PreviewCells(form), expected);
        QCOMPARE(form.ButtonOk->isEnabled(), okEnabled);
        QCOMPARE(form.Hint->text(), hint);
        if (!okEnabled && previewRows.size() == 2) { // the names' column chosen: OK, and the hint goes
            // Index 1 is column B, and the start row becomes 1, where 张三 stands.
            form.ComboBox1->setCurrentIndex(1);
            form.UpDown1->setValue(1);
            QVERIFY(form.ButtonOk->isEnabled());
            QCOMPARE(form.Hint->text(), QString());
        }
    }

    // A stray cell far down the sheet is one more row of the preview, not a million blank ones, and
    // the import says that it had no name.
    void strayCellAddsItsRowOnly_data()
    {
        QTest::addColumn<int>("strayColumn");
        QTest::addColumn<QString>("strayText");
        QTest::newRow("B1048576") << 2 << QStringLiteral("x");
        QTest::newRow("blanks in A1048576") << 1 << QStringLiteral(" ");
    }

    void strayCellAddsItsRowOnly()
    {
        QFETCH(int, strayColumn);
        QFETCH(QString, strayText);
        TWorkbookWriter workbook;
        workbook.SetCell(1, 1, QStringLiteral("姓名"));
        workbook.SetCell(2, 1, QStringLiteral("张三"));
        // Row 1,048,576 is the last row a worksheet has.
        workbook.SetCell(1048576, strayColumn, strayText);
        // Column G lies beyond the preview's five, so this cell never shows; with blanks in A, the
        // whole row drops out.
        workbook.SetCell(1048576, 7, QStringLiteral("备注"));
        const QString fileName = Test->Home + QStringLiteral("/整表.xlsx");
        QString error;
        QVERIFY2(workbook.SaveAs(fileName, &error), qPrintable(error));
        TInputNameForm form(*Context);
        form.show();
        QVERIFY2(form.LoadWorkbook(fileName), qPrintable(Errors.join('|')));
        const bool strayShown = !strayText.trimmed().isEmpty();
        // Three rows when the stray text is visible; otherwise only the header and 张三.
        QCOMPARE(form.Request().Rows.size(), strayShown ? 3 : 2);
        QCOMPARE(PreviewNumbers(form), strayShown ? (QList<int>{1, 2, 1048576}) : (QList<int>{1, 2}));
        TUserImportRequest request = form.Request();
        request.Password = QStringLiteral("123456");
        const TUserImportResult result = ImportUsers(Context->Database, request, 0);
        // Only 张三 is stored: the header lies above the form's start row, and the stray row has no
        // name.
        QCOMPARE(Names(StaffRows(Context->Database)), QStringList{QStringLiteral("张三")});
        QCOMPARE(ImportReport(result), strayShown ? QStringLiteral("成功导入1名用户。\n跳过1行（姓名为空1行）。")
                                                  : QStringLiteral("成功导入1名用户。"));
    }

    // More rows than one import takes are refused, with the count and the bound.
    void tooManyRowsAreRefused()
    {
        TWorkbookWriter workbook;
        // One row more than MaxRows, each row with a distinct name.
        for (int row = 1; row <= TInputNameForm::MaxRows + 1; ++row)
            workbook.SetCell(row, 1, QStringLiteral("员工%1").arg(row));
        const QString fileName = Test->Home + QStringLiteral("/大表.xlsx");
        QString error;
        QVERIFY2(workbook.SaveAs(fileName, &error), qPrintable(error));
        TInputNameForm form(*Context);
        form.show();
        QVERIFY(!form.LoadWorkbook(fileName));
        // The message names both the sheet's row count and the bound.
        QCOMPARE(Errors, QStringList{QStringLiteral("操作Excel出错！文件%1有%2行数据，一次最多导入%3行，"
                                                    "请分成几个文件导入。")
                                         .arg(fileName)
                                         .arg(TInputNameForm::MaxRows + 1)
                                         .arg(TInputNameForm::MaxRows)});
        // A refused file leaves the preview empty and OK disabled.
        QVERIFY(form.Request().Rows.isEmpty());
        QVERIFY(!form.ButtonOk->isEnabled());
    }

    void unreadableWorkbookIsReported()
    {
        // Plain text saved under an .xlsx name.
        const QString fileName = Test->Home + QStringLiteral("/不是表格.xlsx");
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no workbook");
        file.close();
        TInputNameForm form(*Context);
        form.show();
        QVERIFY(!form.LoadWorkbook(fileName));
        QCOMPARE(Errors.size(), 1);
        // The middle of the message holds the file name, so only its start and end are compared.
        QVERIFY2(Errors.first().startsWith(QStringLiteral("操作Excel出错！文件")) &&
                     Errors.first().endsWith(QStringLiteral("不是.xlsx或.xls工作簿。")),
                 qPrintable(Errors.first()));
        QVERIFY(form.Request().Rows.isEmpty());
        QVERIFY(!form.ButtonOk->isEnabled());
    }

    void okNeedsRowsAndASixCharacterPassword_data()
    {
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("okEnabled");
        // 580379 is the default password shown when no setting is stored.
        QTest::newRow("default password") << true << QStringLiteral("580379") << true;
        QTest::newRow("no rows") << false << QStringLiteral("580379") << false;
        QTest::newRow("five characters") << true << QStringLiteral("12345") << false;
        // Six characters are typed but OK stays disabled, so the blanks around the four digits do
        // not count.
        QTest::newRow("six with blanks around four") << true << QStringLiteral(" 1234 ") << false;
        QTest::newRow("six letters") << true << QStringLiteral("abcdef") << true;
        // The edit keeps six characters, as the size of Request().Password shows.
        QTest::newRow("seven typed, six kept") << true << QStringLiteral("abcdefg") << true;
    }

    void okNeedsRowsAndASixCharacterPassword()
    {
        QFETCH(bool, withRows);
        QFETCH(QString, password);
        QFETCH(bool, okEnabled);
        // The single-row sheet has no name in column C at or below row 5.
        const QString fileName = WriteWorkbook(Test->Home, withRows ? StaffSheet() : QList<QStringList>{{"", "x"}});
        TInputNameForm form(*Context);
        // Name column C and start row 5 are set before showing; StaffSheet still has names there,
        // in rows 6 and 7.
        form.ComboBox1->setCurrentIndex(2);
        form.UpDown1->setValue(5);
        // A password typed before showing is replaced by the default when the form is shown.
        form.Edit2->setText(QStringLiteral("旧密码"));
        form.show();
        QCOMPARE(form.Edit2->text(), QStringLiteral("580379"));
        // The result is left unchecked; the state of OK carries the check.
        form.LoadWorkbook(fileName);
        form.Edit2->setText(password);
        QCOMPARE(form.ButtonOk->isEnabled(), okEnabled);
        if (okEnabled)
            QCOMPARE(form.Request().Password.size(), 6);

        // Each showing starts again with an empty preview and the default password; the column
        // choices and the start row stay.
        form.hide();
        form.show();
        QVERIFY(form.Request().Rows.isEmpty());
        QCOMPARE(form.Edit2->text(), QStringLiteral("580379"));
        QVERIFY(!form.ButtonOk->isEnabled());
        QCOMPARE(form.ComboBox1->currentIndex(), 2);
        QCOMPARE(form.UpDown1->value(), 5);
    }

    void defaultPasswordIsASetting()
    {
        // config.ini in the test's home folder, under Options and ImportPassword, is read when the
        // form is shown.
        TIniFile config(Test->Home + QStringLiteral("/config.ini"));
        config.WriteString("Options", "ImportPassword", "246810");
        QVERIFY(config.Save());
        TInputNameForm form(*Context);
        form.show();
        QCOMPARE(form.Edit2->text(), QStringLiteral("246810"));
    }

    void importTakesTheChosenColumnsFromTheStartRow_data()
    {
        QTest::addColumn<int>("nameColumn");
        QTest::addColumn<int>("genderColumn");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("genders");
        // The second 张三 finds the first in the database and is passed over.
        QTest::newRow("defaults skip the header")
            << 0 << 1 << 2
            << QStringList{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                           QStringLiteral("赵六"), QStringLiteral("孙七")}
            << "FMMMM";
        // The header becomes a user named 姓名, and its gender cell 性别 reads as male; the later 张三
        // is again passed over.
        QTest::newRow("start row 1 imports the header")
            << 0 << 1 << 1 << QStringList{QStringLiteral("姓名"), QStringLiteral("张三"), QStringLiteral("李四"),
                                          QStringLiteral("王五"), QStringLiteral("赵六"), QStringLiteral("孙七")}
            << "MFMMMM";
        // Column C from row 3 gives li, wang, an empty cell at row 5 that is skipped, sun and
        // zhang2; column B gives 男 M, F M, 12 M and 女 F.
        QTest::newRow("names in C, empty cells passed over")
            << 2 << 1 << 3 << QStringList{"li", "wang", "sun", "zhang2"} << "MMMF";
        // Column A holds names, never 女, so all five are male.
        QTest::newRow("genders read from A are all male")
            << 2 << 0 << 2 << QStringList{"zhang", "li", "wang", "sun", "zhang2"} << "MMMMM";
        // Start row 8 is past the sheet's seven rows, so nothing is imported.
        QTest::newRow("start row after the last") << 0 << 1 << 8 << QStringList{} << "";
    }

    void importTakesTheChosenColumnsFromTheStartRow()
    {
        QFETCH(int, nameColumn);
        QFETCH(int, genderColumn);
        QFETCH(int, startRow);
        QFETCH(QStringList, names);
        QFETCH(QString, genders);
        TUserImportRequest request;
        request.Rows = SheetRows(StaffSheet());
        request.NameColumn = nameColumn;
        request.GenderColumn = genderColumn;
        request.StartRow = startRow;
        request.Password = QStringLiteral("135790");

        const TUserImportResult result = ImportUsers(Context->Database, request, 12);
        const QList<TStaffRow> rows = StaffRows(Context->Database);
        QCOMPARE(Names(rows), names);
        QCOMPARE(Genders(rows), genders);
        QCOMPARE(result.Users.size(), names.size());
        for (int i = 0; i < rows.size(); ++i) {
            // Each stored row's login name equals its user name, since ImportUsers sets both from
            // the one cell.
            QCOMPARE(rows[i].LoginName, names[i]);
            // Stored passwords are the MD5 hex digest of the request's password.
            QCOMPARE(rows[i].Password, Md5Hex(QStringLiteral("135790")));
            QCOMPARE(rows[i].GroupID, 12);
            QCOMPARE(rows[i].Business, 7); // the seventh and last seeded position
            QCOMPARE(result.Users[i].UserName, names[i]);
            QCOMPARE(result.Users[i].Gender, genders[i] == u'M');
        }
        QCOMPARE(result.PositionName, QStringLiteral("教职工"));
    }

    void namesInUseOrTooLongArePassedOver()
    {
        TDbQuery insert(Context->Database);
        // The stored login "Li  " with trailing blanks and user name "WANG" make the sheet's "li"
        // and "Wang" taken despite case and blanks; 某人 matches a stored user name.
        QVERIFY(insert.Exec("insert into Staff(Active,Admin,Syn,LoginName,UserName,GroupID) values(1,0,0,?,?,0)",
                            {"Li  ", QStringLiteral("某人")}));
        QVERIFY(insert.Exec("insert into Staff(Active,Admin,Syn,LoginName,UserName,GroupID) values(1,0,0,?,?,0)",
                            {"other", "WANG"}));
        // With no positions left, every user gets Business 0 and the result gets an empty
        // PositionName.
        QVERIFY(insert.Exec("delete from Business"));
        TUserImportRequest request;
        // 16 Chinese characters fill the 32 bytes of a name; 17 do not fit.
        request.Rows = SheetRows({{QStringLiteral("li")},
                                  {QStringLiteral("Wang")},
                                  {QStringLiteral("某人")},
                                  {QString(17, QChar(0x5F20))},
                                  {QString(16, QChar(0x674E))},
                                  {QStringLiteral("New")}});
        request.StartRow = 1;
        request.Password = QStringLiteral("000000");
        const TUserImportResult result = ImportUsers(Context->Database, request, 0);
        QCOMPARE(result.Users.size(), 2);
        // The first two stored rows are the ones inserted above.
        QCOMPARE(Names(StaffRows(Context->Database)).mid(2), (QStringList{QString(16, QChar(0x674E)), "New"}));
        QCOMPARE(result.Skipped.size(), 4);
        // Too long comes before taken in the counts, following the order of kinds, while the
        // listed rows stay in sheet order.
        QCOMPARE(ImportReport(result),
                 QStringLiteral("成功导入2名用户。\n跳过4行（姓名太长1行，姓名已被使用3行）：\n第1行：姓名“li”已被使用"
                                "\n第2行：姓名“Wang”已被使用"
                                "\n第3行：姓名“某人”已被使用\n第4行：姓名“%1”太长，最多32个字节")
                     .arg(QString(17, QChar(0x5F20))));
        // Rows without a name, as a stray cell far below the list makes them, are counted only.
        TUserImportResult emptyRows;
        emptyRows.Users = result.Users;
        // 99,997 empty-name rows are counted in the summary and none is listed, so the report ends
        // with a full stop.
        for (int row = 1; row <= 99997; ++row)
            emptyRows.Skipped.append({row, TSkipKind::EmptyName, QStringLiteral("姓名为空")});
        QCOMPARE(ImportReport(emptyRows), QStringLiteral("成功导入2名用户。\n跳过99997行（姓名为空99997行）。"));
        // Without positions every imported user has none.
        QCOMPARE(result.Business, 0);
        QCOMPARE(result.PositionName, QString());
        QCOMPARE(StaffRows(Context->Database).last().Business, 0);
    }

    // A name with a control character is refused row by row, the report saying which rows and why,
    // and nothing of it is stored: one engine would keep a NUL, the other refuse the whole import.
    void namesWithControlCharactersAreRefusedRowByRow()
    {
        // A tab in a cell reaches the import as it is.
        const QString fileName = WriteWorkbook(Test->Home, {{QStringLiteral("李\t五")}});
        TInputNameForm form(*Context);
        form.show();
        QVERIFY(form.LoadWorkbook(fileName));
        // The tab stays inside the previewed cell.
        QCOMPARE(PreviewCells(form).value(0).value(0), QStringLiteral("李\t五"));

        TUserImportRequest request;
        // One row for each character case: tab, line break, NUL, then a plain name, then ESC.
        request.Rows = SheetRows({{QStringLiteral("李\t五")},
                                  {QStringLiteral("两行\n名字")},
                                  {QStringLiteral("空") + QChar(0) + QStringLiteral("字符")},
                                  {QStringLiteral("王五")},
                                  {QStringLiteral("转义\x1b")}});
        request.StartRow = 1;
        request.Password = QStringLiteral("123456");
        const TUserImportResult result = ImportUsers(Context->Database, request, 0);
        QVERIFY2(result.Error.isEmpty(), qPrintable(result.Error));
        QCOMPARE(Names(StaffRows(Context->Database)), QStringList{QStringLiteral("王五")});
        // Tab, line break and NUL have their own words in the report; ESC is given as U+001B.
        QCOMPARE(ImportReport(result), QStringLiteral("成功导入1名用户。\n跳过4行（姓名有控制字符4行）：\n"
                                                      "第1行：姓名中有制表符\n第2行：姓名中有换行符\n"
                                                      "第3行：姓名中有空字符\n第5行：姓名中有控制字符U+001B"));
    }

    // The import goes into the group of the user page's node, read again after the dialog: a group
    // renamed or deleted meanwhile imports nobody, says so with the group named, and the tree is read
    // again; a node that only carries its subgroups' path, and a root, import ungrouped.
    void importCommandUsesTheNodesGroup_data()
    {
        QTest::addColumn<QString>("node");      // a group path, or a root's text; empty: none selected
        QTest::addColumn<QString>("meanwhile"); // a statement run while the dialog is open
        QTest::addColumn<int>("groupIndex");    // of the expected group among the three; -1: group 0; -2: refused
        // A root node imports into group 0.
        QTest::newRow("a root") << AllUsersNodeText << QString() << -1;
        QTest::newRow("a group") << QStringLiteral("Office\\Team") << QString() << 1;
        // Renamed only in case, the group is still found and takes the import.
        QTest::newRow("a group renamed in case only meanwhile")
            << QStringLiteral("Office\\Team")
            << QStringLiteral("update GroupList set GroupName='OFFICE\\TEAM' where GroupName='Office\\Team'") << 1;
        // Area exists only as the prefix of Area\North, so its node has no group of its own, and
        // the import goes to group 0.
        QTest::newRow("a node of subgroups only") << QStringLiteral("Area") << QString() << -1;
        // Deleted or renamed after the dialog opened: nothing is imported and the tree is read
        // again.
        QTest::newRow("a group deleted meanwhile")
            << QStringLiteral("Office\\Team") << QStringLiteral("delete from GroupList where GroupName='Office\\Team'")
            << -2;
        QTest::newRow("a group renamed meanwhile") << QStringLiteral("Office\\Team")
                                                   << QStringLiteral("update GroupList set GroupName='Office\\Staff' "
                                                                     "where GroupName='Office\\Team'")
                                                   << -2;
        // With no node, the import is refused before the dialog opens.
        QTest::newRow("no node selected") << QString() << QString() << -1;
    }

    void importCommandUsesTheNodesGroup()
    {
        QFETCH(QString, node);
        QFETCH(QString, meanwhile);
        QFETCH(int, groupIndex);
        QList<int> groups;
        // Three groups, with Area appearing only inside Area\North's path.
        for (const QString &path :
             {QStringLiteral("Office"), QStringLiteral("Office\\Team"), QStringLiteral("Area\\North")}) {
            const std::optional<int> num =
                Context->Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {0, path});
            QVERIFY(num);
            groups << *num;
        }
        Context->LoggedIn = true;
        TUserPage users(*Context);
        users.LoginFill();
        QTreeWidgetItem *chosen = nullptr;
        // A child node is matched by its group path and a root by its text; with node empty,
        // nothing matches.
        for (QTreeWidgetItemIterator it(users.TreeViewGroup); *it; ++it)
            if ((*it)->parent() ? TUserPage::NodeGroupPath(*it) == node : (*it)->text(0) == node)
                chosen = *it;
        QCOMPARE(chosen != nullptr, !node.isEmpty());
        users.TreeViewGroup->setCurrentItem(chosen);
        // A row already in the list, so the imported rows must come after it.
        new QTreeWidgetItem(users.ListViewUser, {"1", QStringLiteral("已有")});
        const int listed = users.ListViewUser->topLevelItemCount();
        // Counted from here, so only the import's status bar update is seen.
        StatusUpdates = 0;

        const QString fileName = WriteWorkbook(Test->Home, StaffSheet());
        TInputNameForm form(*Context);
        bool dialogShown = false;
        // Runs once exec's event loop starts and acts as the operator: start row 3, gender from B,
        // load the sheet, run the meanwhile statement, press OK.
        QTimer::singleShot(0, &form, [&] {
            dialogShown = form.isVisible();
            form.UpDown1->setValue(3);
            form.ComboBox2->setCurrentIndex(1);
            form.LoadWorkbook(fileName);
            if (!meanwhile.isEmpty())
                QVERIFY(TDbQuery(Context->Database).Exec(meanwhile));
            form.ButtonOk->click();
        });
        const bool imported = RunUserImport(*Context, form, users);
        // RunUserImport returns true once OK was pressed, also when the group turns out to be
        // gone.
        QCOMPARE(imported, chosen != nullptr);
        QCOMPARE(dialogShown, chosen != nullptr);
        if (!chosen) {
            QCOMPARE(Told, QStringList{QStringLiteral("请选择要该用户所在的组。")});
            QVERIFY(StaffRows(Context->Database).isEmpty());
            return;
        }
        if (groupIndex == -2) {
            QCOMPARE(Told, QStringList{QStringLiteral("分组“Office\\Team”已不存在（可能已被其他管理员修改或删除），"
                                                      "没有导入任何用户。分组已重新读取。")});
            QVERIFY(StaffRows(Context->Database).isEmpty());
            // The node selected after the reread has no group path.
            QCOMPARE(TUserPage::NodeGroupPath(users.SelectedNode()), QString()); // the tree read again
            for (QTreeWidgetItemIterator it(users.TreeViewGroup); *it; ++it)
                QVERIFY(TUserPage::NodeGroupPath(*it) != QStringLiteral("Office\\Team"));
            return;
        }
        // Sheet rows 3 to 7 (李四 to the second 张三, who is new this time).
        const QList<TStaffRow> rows = StaffRows(Context->Database);
        QCOMPARE(rows.size(), 5);
        // The -1 cases expect group 0, and the others the id inserted for that path.
        for (const TStaffRow &row : rows)
            QCOMPARE(row.GroupID, groupIndex < 0 ? 0 : groups[groupIndex]);
        QCOMPARE(Told, QStringList{QStringLiteral("成功导入5名用户。")});
        // The status bar is updated once per import.
        QCOMPARE(StatusUpdates, 1);
        // The new rows follow the list's rows, with the user list's layout.
        QCOMPARE(users.ListViewUser->topLevelItemCount(), listed + 5);
        const QTreeWidgetItem *first = users.ListViewUser->topLevelItem(listed);
        QCOMPARE(first->text(UserListColumn::Name), QStringLiteral("李四"));
        QCOMPARE(first->text(UserListColumn::Gender), QStringLiteral("男"));
        QCOMPARE(first->text(UserListColumn::Type), QStringLiteral("普通用户"));
        QCOMPARE(first->text(UserListColumn::Position), QStringLiteral("教职工"));
        // An imported user has no work periods, so Monday shows 0.
        QCOMPARE(first->text(UserListColumn::Monday), QStringLiteral("0"));
        QCOMPARE(users.ListViewUser->topLevelItem(listed + 4)->text(UserListColumn::Gender), QStringLiteral("女"));
        TDbQuery query(Context->Database);
        QVERIFY(query.Exec("select Num from Staff where UserName=?", {QStringLiteral("李四")}) && query.Next());
        // The list row shows the Num the database gave.
        QCOMPARE(first->text(UserListColumn::Num), QString::number(query.Int(Staff::Num)));
    }

    void exportWritesTheListAsShown_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // No extension, so .xlsx is appended.
        QTest::newRow("no extension") << QStringLiteral("名单") << QStringLiteral("名单.xlsx");
        // An .xlsx ending in any case is kept as typed.
        QTest::newRow("extension in capitals") << QStringLiteral("名单.XLSX") << QStringLiteral("名单.XLSX");
        // .txt is not .xlsx, so .xlsx is appended after it.
        QTest::newRow("another extension") << QStringLiteral("名单.txt") << QStringLiteral("名单.txt.xlsx");
    }

    void exportWritesTheListAsShown()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTreeWidget userList;
        // Gives the list the user list's columns, which NewUserRow fills.
        SetUpUserList(&userList);
        TStaffRecord wang;
        wang.Num = 17;
        wang.UserName = QStringLiteral("王芳");
        wang.Admin = true;
        // Work times and Remark sit beyond the five exported columns and never reach the file.
        wang.WorkTimes = {7, 7, 7, 7, 7, 0, 0};
        wang.Remark = QStringLiteral("不导出");
        // Gender is left false, which shows as 女, and Admin is true, which shows as 管理员.
        userList.addTopLevelItem(NewUserRow(wang, QStringLiteral("主任")));
        TStaffRecord li;
        li.Num = 3;
        li.UserName = QStringLiteral("李明");
        li.Gender = true;
        userList.addTopLevelItem(NewUserRow(li, QString()));

        QString offeredName;
        // Records the offered name and answers with the chosen one in the test folder.
        Context->ChooseSaveFile = [&](const QString &, const QString &fileName) {
            offeredName = fileName;
            return Test->Home + u'/' + chosen;
        };
        ExportUserList(*Context, userList);
        QVERIFY(Errors.isEmpty());
        QCOMPARE(offeredName, QStringLiteral("用户名单.xlsx"));
        TWorkbookReader workbook;
        QString error;
        QVERIFY2(workbook.Open(Test->Home + u'/' + written, &error), qPrintable(error));
        const QList<QStringList> expected = {
            {QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("类型"),
             QStringLiteral("职务")},
            {"17", QStringLiteral("王芳"), QStringLiteral("女"), QStringLiteral("管理员"), QStringLiteral("主任")},
            {"3", QStringLiteral("李明"), QStringLiteral("男"), QStringLiteral("普通用户"), QString()},
        };
        // Three rows, the titles and the two users, and five columns only.
        QCOMPARE(workbook.RowCount(), 3);
        QCOMPARE(workbook.ColumnCount(), 5);
        for (int row = 0; row < expected.size(); ++row)
            for (int column = 0; column < 5; ++column)
                QCOMPARE(workbook.Cell(row + 1, column + 1), expected[row][column]);
    }

    void exportCancelledOrUnwritable()
    {
        QTreeWidget userList;
        SetUpUserList(&userList);
        new QTreeWidgetItem(&userList, {"1", "a"});
        // An empty answer stands for a cancelled save dialog: no file is written and no error is
        // shown.
        Context->ChooseSaveFile = [](const QString &, const QString &) { return QString(); };
        ExportUserList(*Context, userList);
        QVERIFY(Errors.isEmpty());
        QCOMPARE(QDir(Test->Home).entryList(QDir::Files).filter(".xlsx"), QStringList{});

        // A folder that does not exist makes the write fail with one error.
        Context->ChooseSaveFile = [this](const QString &, const QString &) { return Test->Home + "/missing/list"; };
        ExportUserList(*Context, userList);
        QCOMPARE(Errors.size(), 1);
        QVERIFY2(Errors.first().startsWith(QStringLiteral("操作Excel出错！无法写入文件")), qPrintable(Errors.first()));
    }

    // The file dialog asked about "名单"; "名单.xlsx" is what would be replaced, so that is asked.
    void exportAsksBeforeReplacingTheFinalName_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no keeps the file") << false;
        QTest::newRow("yes replaces it") << true;
    }

    void exportAsksBeforeReplacingTheFinalName()
    {
        QFETCH(bool, answer);
        QTreeWidget userList;
        SetUpUserList(&userList);
        new QTreeWidgetItem(&userList, {"1", "a"});
        // An existing three-byte file; its size after the export tells whether it was replaced.
        QFile existing(Test->Home + QStringLiteral("/名单.xlsx"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        Context->ChooseSaveFile = [this](const QString &, const QString &) {
            return Test->Home + QStringLiteral("/名单");
        };
        // The answer the test context gives to the replace question.
        Answer = answer;
        ExportUserList(*Context, userList);
        QCOMPARE(Asked, QStringList{QStringLiteral("文件“名单.xlsx”已存在，是否替换？")});
        QCOMPARE(AskedAs, QStringList{QStringLiteral("提示 warning")});
        // A size of 3 means the old file stayed.
        QCOMPARE(QFileInfo(existing).size() == 3, !answer);
        QVERIFY(Errors.isEmpty());

        // A name that needs nothing appended was asked about by the file dialog already.
        Asked.clear();
        // The name already ends in .xlsx, so the file dialog did the asking and ExportUserList
        // asks nothing.
        Context->ChooseSaveFile = [this](const QString &, const QString &) {
            return Test->Home + QStringLiteral("/名单.xlsx");
        };
        ExportUserList(*Context, userList);
        QVERIFY(Asked.isEmpty());
        // Replaced without a question.
        QVERIFY(QFileInfo(existing).size() > 3);
    }
};

QTEST_MAIN(TestUserIo)
#include "tst_userio.moc"
