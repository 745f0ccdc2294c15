// Every toolbar button of the main window shows a picture of its own, not the blank sheet of a
// generic file.
#include "ClientConfig.h"
#include "ManagerContext.h"
#include "TestPages.h"
#include "shell/MainForm.h"

#include <QAction>
#include <QImage>
#include <QStyle>
#include <QToolBar>
#include <QtTest>

using namespace manager;

namespace {

// True when the icon paints at least one visible pixel.
bool Painted(const QIcon &icon)
{
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

class TestToolbarIcons : public QObject {
    Q_OBJECT

private slots:
    void everyButtonHasAPicture()
    {
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        const QImage genericFile = form.style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32).toImage();
        QStringList blank;
        for (const QAction *button : form.ToolBar1->actions())
            if (!button->isSeparator() &&
                (!Painted(button->icon()) || button->icon().pixmap(32, 32).toImage() == genericFile))
                blank << button->text();
        QCOMPARE(blank, QStringList());
    }
};

QTEST_MAIN(TestToolbarIcons)
#include "tst_toolbaricons.moc"
