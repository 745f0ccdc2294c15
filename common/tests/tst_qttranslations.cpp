// Qt's standard buttons and file dialogs speak Chinese once a program has installed Qt's
// translations, whatever language the environment names.
#include "QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestQtTranslations : public QObject {
    Q_OBJECT

private slots:
    // Installs the translations into the running application before any widget below is built; the
    // test case stops if this fails.
    void initTestCase() { QVERIFY(InstallQtTranslations(*QCoreApplication::instance())); }

    void standardButtonsInChinese()
    {
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                                 QDialogButtonBox::No);
        // The & is removed because the translated label may carry a mnemonic marker.
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text().remove(u'&'), QStringLiteral("确定"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("取消"));
        // Only the first character is checked, since the translated label may carry more after it.
        QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text().remove(u'&').left(1), QStringLiteral("是"));
        QCOMPARE(buttons.button(QDialogButtonBox::No)->text().remove(u'&').left(1), QStringLiteral("否"));
    }

    // The file dialog's list: its headers, the kind of a folder and of a workbook, and the dates.
    void fileListInChinese()
    {
        QTemporaryDir folder;
        // One subfolder and one empty .xlsx file give the model one row of each kind.
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        QFile workbook(folder.filePath("名单.xlsx"));
        QVERIFY(workbook.open(QIODevice::WriteOnly));
        workbook.close();
        QFileSystemModel model;
        const QModelIndex root = model.setRootPath(folder.path());
        // QFileSystemModel fills its rows in the background, so QTRY_COMPARE waits until both rows
        // have appeared.
        QTRY_COMPARE(model.rowCount(root), 2);
        model.sort(0);
        // The order after sorting is not assumed; the folder's row is found by its name.
        const QModelIndex sub = model.index(model.index(0, 0, root).data().toString() == "sub" ? 0 : 1, 0, root);
        const QModelIndex sheet = model.index(sub.row() == 0 ? 1 : 0, 0, root);
        // Column 2 is the type and column 3 the modification date.
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
        QCOMPARE(sub.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
        const QString kind = sheet.siblingAtColumn(2).data().toString();
        // The workbook's type must not be an English description that contains "spreadsheet".
        QVERIFY2(!kind.contains("spreadsheet", Qt::CaseInsensitive), qPrintable(kind));
        const QString modified = sub.siblingAtColumn(3).data().toString();
        // The folder's date starts with the current year followed by a slash, not in the en_US
        // form the environment names.
        QVERIFY2(modified.startsWith(QString::number(QDate::currentDate().year()) + u'/'), qPrintable(modified));
    }
};

int main(int argc, char *argv[])
{
    // The environment names an English locale, so the checks show that the translations and dates
    // do not depend on it.
    qputenv("LC_TIME", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    // ChooseChineseDates is called before QApplication is constructed.
    ChooseChineseDates();
    QApplication application(argc, argv);
    TestQtTranslations test;
    // A hand-written main replaces the QTEST_*_MAIN macros, so the source path is set here.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qttranslations.moc"
