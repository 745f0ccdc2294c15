// Qt's standard buttons speak Chinese once the client has installed Qt's translations.
#include "QtTranslations.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

class TestQtTranslations : public QObject {
    Q_OBJECT

private slots:
    void standardButtonsInChinese()
    {
        // The translations must be installed before the button box is made, because its buttons
        // take their texts when they are created.
        QVERIFY(manager::InstallQtTranslations(*QCoreApplication::instance()));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                                 QDialogButtonBox::No);
        // The '&' is removed because a translated text may carry a mnemonic marker.
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text().remove(u'&'), QStringLiteral("确定"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("取消"));
        // For Yes and No only the first character is compared, since a translation may add a
        // mnemonic after it.
        QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text().remove(u'&').left(1), QStringLiteral("是"));
        QCOMPARE(buttons.button(QDialogButtonBox::No)->text().remove(u'&').left(1), QStringLiteral("否"));
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
