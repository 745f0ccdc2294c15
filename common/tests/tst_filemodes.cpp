// Files of the installation folder that hold secrets are the owner's alone.
#include "AppPaths.h"
#include "DatabaseSchema.h"
#include "RwDatabaseClass.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Qt reports the current user's bits beside the owner's for files the user owns, so an owner-only
// file shows both pairs.
const QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// The file is left readable by group and others, so the test can see PrepareAppHome narrow it.
bool WriteConfig(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

class TestFileModes : public QObject {
    Q_OBJECT
private slots:
    // With this umask, new files and folders would get group and other read bits unless the code
    // removes them itself.
    void init() { ::umask(022); }
    // Unsetting KRV_HOME keeps later tests from using a temporary folder that is already deleted.
    void cleanup() { qunsetenv("KRV_HOME"); }

    void missingHomeIsMadeForTheOwner()
    {
        QTemporaryDir root;
        const QString home = root.filePath("not/yet/there");
        qputenv("KRV_HOME", home.toUtf8());
        QString error;
        QVERIFY2(PrepareAppHome(&error), qPrintable(error));
        QVERIFY(QFileInfo(home).isDir());
        QCOMPARE(QFileInfo(home).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    void unmakableHomeSaysWhy()
    {
        QTemporaryDir root;
        // A plain file where a folder is needed makes creating the home fail, and the message must
        // name the path.
        QVERIFY(QFile(root.filePath("file")).open(QIODevice::WriteOnly));
        qputenv("KRV_HOME", root.filePath("file/home").toUtf8());
        QString error;
        QVERIFY(!PrepareAppHome(&error));
        QVERIFY2(error.contains(root.filePath("file/home")), qPrintable(error));
    }

    void configWithPasswordBecomesOwnerOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ownerOnly");
        QTest::newRow("database password") << "[Database]\nPassword=secret\n" << true;
        QTest::newRow("terminal password") << "[Options]\nTerminalUserPassword=123456\n" << true;
        QTest::newRow("initial administrator") << "[Options]\nInitialAdminPassword=x\n" << true;
        // Without a password line the file keeps the group and other read bits that WriteConfig
        // set.
        QTest::newRow("no password") << "[Options]\nClientPort=5259\n" << false;
    }

    void configWithPasswordBecomesOwnerOnly()
    {
        QFETCH(QString, text);
        QFETCH(bool, ownerOnly);
        QTemporaryDir home;
        qputenv("KRV_HOME", home.path().toUtf8());
        const QString config = home.filePath("config.ini");
        QVERIFY(WriteConfig(config, text));
        QVERIFY(PrepareAppHome());
        QCOMPARE(QFile::permissions(config) == OwnerOnly, ownerOnly);
    }

    void databaseFilesAndBackupsAreOwnerOnly()
    {
        QTemporaryDir home;
        qputenv("KRV_HOME", home.path().toUtf8());
        QVERIFY(PrepareAppHome());
        TDatabaseSettings settings;
        TRWDatabaseClass database;
        QVERIFY2(database.CreateDatabase(settings), qPrintable(database.LastError()));
        QVERIFY(database.InsertRow({SysLog::Content}, {"x"}));
        const QString backup = home.filePath("KRVData20260101053000.dat");
        QVERIFY2(database.BackupDatabase(backup), qPrintable(database.LastError()));
        const QString file = TRWDatabaseClass::SqliteFilePath(settings);
        // The database file, its -wal and -shm companions and the backup must all exist and be
        // owner-only.
        for (const QString &name : {file, file + "-wal", file + "-shm", backup}) {
            QVERIFY2(QFile::exists(name), qPrintable(name));
            QCOMPARE(QFile::permissions(name), OwnerOnly);
        }
    }
};

QTEST_GUILESS_MAIN(TestFileModes)
#include "tst_filemodes.moc"
