// The pages of the main window. Until a page of its own is linked in, each index shows a plain page
// with its title and an empty count.
#include "ManagerPages.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

class TPlaceholderPage : public TManagerPage {
public:
    TPlaceholderPage(TManagerContext &context, int index, QWidget *parent) : TManagerPage(context, parent), Index(index)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(PageTitle(index)), 0, Qt::AlignCenter);
    }
    QStringList StatusPanels() const override { return PageStatusPanels(Index, 0); }

private:
    int Index;
};

} // namespace

TManagerPages CreateManagerPages(TManagerContext &context, QWidget *parent)
{
    TManagerPages pages;
    for (int index = 0; index < PageCount; ++index)
        pages.Pages[index] = new TPlaceholderPage(context, index, parent);
    return pages;
}
