/*
 * Sets Chinese as the default locale and date convention, and installs two translators: a small
 * fixed one for the file icon provider's entry kinds, then Qt's qtbase_zh_CN catalogue. Qt asks
 * translators in the reverse order of their installation. The catalogue is therefore asked first,
 * and the fixed words fill only what it leaves untranslated.
 */
#include "QtTranslations.h"
#include "ProgramLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The file dialog's kinds of entries, which Qt's Chinese catalogue does not hold.
class TFileKindWords : public QTranslator {
public:
    using QTranslator::QTranslator;
    // Reported as not empty, since it loads no catalogue file yet still answers translations.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const QHash<QByteArray, QString> words = {{"Folder", QStringLiteral("文件夹")},
                                                         {"Shortcut", QStringLiteral("快捷方式")},
                                                         {"Drive", QStringLiteral("驱动器")},
                                                         {"Unknown", QStringLiteral("未知")}};
        // Only the file icon provider's context is answered. Any other context or unknown word
        // gives a null string, which leaves the answer to other translators.
        return qstrcmp(context, "QAbstractFileIconProvider") == 0 ? words.value(sourceText) : QString();
    }
};

} // namespace

void ChooseChineseDates() { qputenv("LC_TIME", "zh_CN.UTF-8"); }

bool InstallQtTranslations(QCoreApplication &application)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The application object owns both translators, so they live until the application ends.
    QCoreApplication::installTranslator(new TFileKindWords(&application));
    auto *translator = new QTranslator(&application);
    // When the catalogue is missing, only the fixed file-kind words remain installed.
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        LogLine(QStringLiteral("没有找到 Qt 的中文翻译 qtbase_zh_CN（%1），对话框的按钮等以英文显示。")
                    .arg(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
