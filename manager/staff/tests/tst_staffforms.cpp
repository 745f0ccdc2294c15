// The user page's dialogs and group path rules without a database: the weekly dialog's codes, the
// checks of the user and password dialogs, and the splitting and renaming of group paths.
#include "GroupPaths.h"
#include "WorkTimeForm.h"
#include "staff/UserForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace manager;

namespace {

// The ticks of one day as "ABC" with "-" for an unticked box.
QString DayTicks(const TWorkTimeForm &form, int day)
{
    // Period 0 maps to 'A', 1 to 'B' and 2 to 'C', so code 5 (morning and evening) reads "A-C".
    QString ticks;
    for (int period = 0; period < 3; ++period)
        ticks += form.CheckBoxes[day][period]->isChecked() ? QChar(u'A' + period) : QChar(u'-');
    return ticks;
}

} // namespace

// Each slot ending in _data fills the rows that QtTest then feeds, one row at a time, to the slot
// of the same name without the suffix.
class TestStaffForms : public QObject {
    Q_OBJECT

private slots:
    void weeklyDialogShowsAndReturnsCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<int>("returned");
        // Codes 0 to 7 are none, one period each for 1 to 3, pairs for 4 to 6 and all three for 7;
        // each of them comes back unchanged.
        QTest::newRow("0 none") << 0 << "---" << 0;
        QTest::newRow("1 morning") << 1 << "A--" << 1;
        QTest::newRow("2 afternoon") << 2 << "-B-" << 2;
        QTest::newRow("3 evening") << 3 << "--C" << 3;
        QTest::newRow("4 morning and afternoon") << 4 << "AB-" << 4;
        QTest::newRow("5 morning and evening") << 5 << "A-C" << 5;
        QTest::newRow("6 afternoon and evening") << 6 << "-BC" << 6;
        QTest::newRow("7 all three") << 7 << "ABC" << 7;
        // Codes outside the known range show as all three ticked and come back as 7, so the round
        // trip does not keep them.
        QTest::newRow("9 unknown: all three") << 9 << "ABC" << 7;
        QTest::newRow("-1 unknown: all three") << -1 << "ABC" << 7;
    }
    void weeklyDialogShowsAndReturnsCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, ticks);
        QFETCH(int, returned);
        TWorkTimeForm form;
        // The code on one weekday only, so that a day mixed up with another shows.
        for (int day = 0; day < 7; ++day) {
            // Reset before each day, because the previous pass's OK left its code in WeekCodes.
            form.WeekCodes = {0, 0, 0, 0, 0, 0, 0};
            form.WeekCodes[day] = code;
            form.FormShow();
            for (int other = 0; other < 7; ++other)
                QCOMPARE(DayTicks(form, other), other == day ? ticks : QStringLiteral("---"));
            // Called directly instead of through exec; accept still records Accepted as the
            // result.
            form.ButtonOkClick();
            QCOMPARE(form.result(), int(QDialog::Accepted));
            std::array<int, 7> expected{};
            expected[day] = returned;
            QCOMPARE(form.WeekCodes, expected);
        }
    }

    void weeklyDialogReadsTheBoxesAsTicked()
    {
        TWorkTimeForm form;
        // The start that every edit below changes: Monday to Friday morning and afternoon, no
        // periods at the weekend.
        form.WeekCodes = {4, 4, 4, 4, 4, 0, 0};
        form.FormShow();
        form.CheckBoxes[0][0]->setChecked(false); // Monday: afternoon only
        form.CheckBoxes[5][2]->setChecked(true);  // Saturday: evening
        form.CheckBoxes[6][0]->setChecked(true);  // Sunday: morning and evening
        form.CheckBoxes[6][2]->setChecked(true);
        form.ButtonOkClick();
        // Monday loses the morning, so 4 becomes 2. Saturday gains the evening, so 0 becomes 3.
        // Sunday gains morning and evening, giving 5. The untouched days keep 4.
        QCOMPARE(form.WeekCodes, (std::array<int, 7>{2, 4, 4, 4, 4, 3, 5}));
    }

    void userDialogEnablesOkForCompleteInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        // OK needs a non-blank name and login name and a trimmed password of at least six bytes. A
        // Chinese character counts as two bytes, so three of them pass.
        QTest::newRow("complete") << "张三"
                                  << "zhang"
                                  << "123456" << true;
        QTest::newRow("password of five") << "张三"
                                          << "zhang"
                                          << "12345" << false;
        QTest::newRow("six blanks") << "张三"
                                    << "zhang"
                                    << "      " << false;
        QTest::newRow("password blanks trimmed") << "张三"
                                                 << "zhang"
                                                 << " 12345 " << false;
        QTest::newRow("three Chinese characters are six bytes") << "张三"
                                                                << "zhang"
                                                                << "密码好" << true;
        QTest::newRow("name of blanks") << "  "
                                        << "zhang"
                                        << "123456" << false;
        QTest::newRow("no login name") << "张三"
                                       << ""
                                       << "123456" << false;
    }
    void userDialogEnablesOkForCompleteInput()
    {
        QFETCH(QString, name);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        // A default context; nothing in these tests opens a database.
        TManagerContext context;
        TUserAddForm form(context, nullptr);
        form.FormShow();
        form.Edit1->setText(name);
        form.Edit2->setText(login);
        form.Edit3->setText(password);
        QCOMPARE(form.ButtonOk->isEnabled(), enabled);
    }

    void loginNameFollowsTheNameUntilEdited()
    {
        TManagerContext context;
        TUserAddForm form(context, nullptr);
        // FormShow is expected to preset the first and third radio buttons.
        form.FillPositions({"校长", "教师", "职员"});
        form.FormShow();
        QVERIFY(form.RadioButton1->isChecked());
        QVERIFY(form.RadioButton3->isChecked());
        QCOMPARE(form.ComboBox1->currentIndex(), 2); // the lowest position
        form.Edit1->setText("li");
        QCOMPARE(form.Edit2->text(), QStringLiteral("li"));
        // Setting Edit2 from code does not stop the copying: the next change of the name still
        // overwrites lisi with li4.
        form.Edit2->setText("lisi");
        QCOMPARE(form.Edit2->text(), QStringLiteral("lisi"));
        form.Edit1->setText("li4");
        QCOMPARE(form.Edit2->text(), QStringLiteral("li4"));
    }

    void userDialogRefusesTextsLongerThanTheirColumns()
    {
        TManagerContext context;
        QStringList told;
        // Inform collects the messages instead of showing a box, so their text and their count can
        // be compared.
        context.Inform = [&told](const QString &text) { told << text; };
        TUserAddForm form(context, nullptr);
        form.FormShow();
        form.Edit1->setText(QString(16, u'张')); // 32 bytes: fits
        form.Edit2->setText("zhang");
        form.Edit3->setText("123456");
        form.Edit4->setText(QString(65, u'备')); // 130 bytes
        // The remark is 130 bytes, two past its 128. This gives one message, and the result stays
        // Rejected, the result of a dialog that was never accepted.
        form.ButtonOkClick();
        QCOMPARE(told, QStringList{QStringLiteral("备注太长，最多128个字节（一个汉字占2个字节）。")});
        QCOMPARE(form.result(), int(QDialog::Rejected));
        // 64 characters make exactly 128 bytes, the limit itself, which passes.
        form.Edit4->setText(QString(64, u'备'));
        QCOMPARE(form.Edit3->displayText(), QStringLiteral("******"));
        form.ButtonOkClick();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The second OK added no message.
        QCOMPARE(told.size(), 1);
        const TStaffInput input = form.Input();
        QCOMPARE(input.UserName, QString(16, u'张'));
        QCOMPARE(input.Business, 0); // no positions: none chosen
    }

    // A control character in any text of the dialog is refused with the text and the character named,
    // and the dialog stays open; the first one of a text counts.
    void userDialogRefusesControlCharacters_data()
    {
        QTest::addColumn<int>("edit"); // 1 name, 2 login name, 3 password, 4 remark
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        // Tab, line feed and NUL each get their own name. The carriage return, like the line feed,
        // is called a line break.
        QTest::newRow("a tab in the name") << 1 << QStringLiteral("李\t五") << QStringLiteral("姓名中不能有制表符。");
        QTest::newRow("a line break in the login name")
            << 2 << QStringLiteral("li\nwu") << QStringLiteral("登录名中不能有换行符。");
        QTest::newRow("a NUL in the password")
            << 3 << QStringLiteral("123") + QChar(0) + QStringLiteral("456") << QStringLiteral("密码中不能有空字符。");
        QTest::newRow("a carriage return in the remark")
            << 4 << QStringLiteral("第一行\r第二行") << QStringLiteral("备注中不能有换行符。");
        // The escape comes before the tab, so it is the one refused, named by its code point.
        QTest::newRow("an escape, then a tab")
            << 1 << QStringLiteral("a\x1b\tb") << QStringLiteral("姓名中不能有控制字符U+001B。");
        // U+2029 is refused as a line break as well.
        QTest::newRow("a paragraph separator") << 4 << QStringLiteral("甲") + QChar(0x2029) + QStringLiteral("乙")
                                               << QStringLiteral("备注中不能有换行符。");
        // The ideographic space in the remark is no control character, so nothing is told and the
        // dialog accepts.
        QTest::newRow("none") << 4 << QStringLiteral("全角　空格") << QString();
    }

    void userDialogRefusesControlCharacters()
    {
        QFETCH(int, edit);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        TManagerContext context;
        QStringList told;
        context.Inform = [&told](const QString &message) { told << message; };
        TUserAddForm form(context, nullptr);
        form.FormShow();
        // A complete input first, so that only the text under test can cause a refusal.
        form.Edit1->setText(QStringLiteral("张三"));
        form.Edit2->setText("zhang");
        form.Edit3->setText("123456");
        const std::array<QLineEdit *, 4> edits{form.Edit1, form.Edit2, form.Edit3, form.Edit4};
        // The edit column counts from 1, the array from 0.
        edits[std::size_t(edit - 1)]->setText(text);
        form.ButtonOkClick();
        // An empty refusal means no message at all is expected.
        QCOMPARE(told, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(form.result(), int(refusal.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
    }

    void passwordAndSearchDialogsStartEmpty()
    {
        TSetPasswordForm password;
        // Stale text, to show that FormShow clears it and disables OK.
        password.EditPassword->setText("old password");
        password.FormShow();
        QVERIFY(password.EditPassword->text().isEmpty());
        QVERIFY(!password.ButtonOk->isEnabled());
        // Trimmed to five characters, one short of six.
        password.EditPassword->setText(" 12345 ");
        QVERIFY(!password.ButtonOk->isEnabled());
        // The edit holds at most 16 characters: the 20 typed are cut to 16, masked, and they
        // enable OK.
        password.EditPassword->setText(QString(20, u'x'));
        QCOMPARE(password.EditPassword->text().size(), 16);
        QCOMPARE(password.EditPassword->displayText(), QString(16, u'*'));
        QVERIFY(password.ButtonOk->isEnabled());

        TFindUserForm find;
        // As with the password, FormShow empties the earlier text and disables OK.
        find.Edit1->setText("x");
        find.FormShow();
        QVERIFY(!find.ButtonOk->isEnabled());
        find.Edit1->setText("  ");
        QVERIFY(!find.ButtonOk->isEnabled());
        // Blanks around the text still enable OK but are trimmed from SearchText.
        find.Edit1->setText(" 张 ");
        QVERIFY(find.ButtonOk->isEnabled());
        QCOMPARE(find.SearchText(), QStringLiteral("张"));
    }

    void groupPathsSplit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("pieces");
        // The backslash separates levels. A trailing separator adds no empty piece, but leading
        // and doubled separators do, and an empty path gives no pieces at all.
        QTest::newRow("three levels") << R"(A\B\C)" << QStringList{"A", "B", "C"};
        QTest::newRow("trailing separator") << R"(A\B\)" << QStringList{"A", "B"};
        QTest::newRow("empty piece kept") << R"(A\\B)" << QStringList{"A", "", "B"};
        QTest::newRow("leading separator") << R"(\A)" << QStringList{"", "A"};
        QTest::newRow("Chinese names") << R"(教学部\语文组)" << QStringList{"教学部", "语文组"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void groupPathsSplit()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, pieces);
        // Seeded with "kept" to show that SplitGroupPath appends to the list instead of replacing
        // it.
        QStringList split{"kept"};
        SplitGroupPath(path, split);
        QCOMPARE(split, QStringList{"kept"} + pieces);
    }

    void groupPathsRename_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("renamed"); // empty: untouched
        // Renaming A\B to A\D changes the path and its subpaths, matched without regard to case.
        // The replaced prefix takes the new spelling and the rest keeps its own, so a\b\c becomes
        // A\D\c.
        QTest::newRow("the group") << R"(A\B)"
                                   << R"(A\D)";
        QTest::newRow("its subgroup") << R"(A\B\C)"
                                      << R"(A\D\C)";
        QTest::newRow("other case") << R"(a\b\c)"
                                    << R"(A\D\c)";
        // A match must end at a separator. A\BC is no subgroup of A\B, and neither are the parent
        // A or A\E\B, which merely contains a piece named B.
        QTest::newRow("longer name") << R"(A\BC)"
                                     << "";
        QTest::newRow("the parent") << "A"
                                    << "";
        QTest::newRow("a sibling") << R"(A\E\B)"
                                   << "";
    }
    void groupPathsRename()
    {
        QFETCH(QString, stored);
        QFETCH(QString, renamed);
        const std::optional<QString> path = RenamedGroupPath(stored, R"(A\B)", R"(A\D)");
        QCOMPARE(path.value_or(QString()), renamed);
        // IsPathOrDescendant must agree with the rename: it is true exactly where a new path comes
        // back.
        QCOMPARE(IsPathOrDescendant(stored, R"(A\B)"), !renamed.isEmpty());
    }

    void groupNamesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // The separator and the two root node texts are refused. An empty message means the name
        // is accepted, as for the picker's own [未分组] entry.
        QTest::newRow("separator") << R"(A\B)"
                                   << "组名中不能包含字符“\\”。";
        QTest::newRow("ungrouped root") << "未分组用户"
                                        << "禁止使用该组名。";
        QTest::newRow("all users root") << "所有用户"
                                        << "禁止使用该组名。";
        QTest::newRow("picker's ungrouped entry is a name") << "[未分组]"
                                                            << "";
        QTest::newRow("plain") << "语文组"
                               << "";
    }
    void groupNamesRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QCOMPARE(GroupNameError(name), message);
    }
};

QTEST_MAIN(TestStaffForms)
#include "tst_staffforms.moc"
