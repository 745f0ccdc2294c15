#pragma once
// Pages for the main window under test: they count their activations, record their login fills and
// show the status bar texts of a chosen row count.

#include "ManagerPages.h"
#include "shell/MainForm.h"

#include <QList>
#include <functional>

namespace manager {

class TTestPage : public TManagerPage {
public:
    TTestPage(TManagerContext &context, int index, QWidget *parent, QList<int> &fills)
        : TManagerPage(context, parent), Index(index), Fills(fills)
    {
    }

    int Rows = 0;
    QString GroupPath;
    int Activations = 0;
    std::function<void()> OnActivated;

    QStringList StatusPanels() const override { return PageStatusPanels(Index, Rows, GroupPath); }
    void LoginFill() override
    {
        if (Context.LoggedIn)
            Fills << Index;
    }
    void Activated() override
    {
        ++Activations;
        if (OnActivated)
            OnActivated();
    }

private:
    int Index;
    QList<int> &Fills;
};

// A page factory for TMainForm whose pages record their login fills in fills.
inline TMainForm::TPageFactory TestPageFactory(QList<int> &fills, int *positionEdits = nullptr)
{
    return [&fills, positionEdits](TManagerContext &context, QWidget *parent) {
        TManagerPages pages;
        for (int index = 0; index < PageCount; ++index)
            pages.Pages[index] = new TTestPage(context, index, parent, fills);
        if (positionEdits)
            pages.EditPositions = [positionEdits] { ++*positionEdits; };
        return pages;
    };
}

inline TTestPage &TestPage(const TMainForm &form, int index)
{
    return *static_cast<TTestPage *>(form.Pages.Pages[index]);
}

// Takes the operator hooks that would open modal boxes; the texts shown land in informed.
inline void QuietOperatorHooks(TManagerContext &context, QStringList &informed)
{
    context.Inform = [&informed](const QString &text) { informed << text; };
    context.ShowError = [&informed](const QString &text) { informed << text; };
    context.Ask = [](const QString &, const QString &, bool) { return false; };
}

} // namespace manager
