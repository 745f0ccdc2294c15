#pragma once
// "选择用户": the modal choice of one or several employees by name, each shown with his number and
// group so that namesakes can be told apart, in one column with a search field above it. The caller
// fills it right before each use with FillUserPicker, shows it, and after OK reads the chosen rows.

#include "ManagerContext.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace manager {

class TAllUserForm : public QDialog {
    Q_OBJECT
public:
    TAllUserForm(TManagerContext &context, QWidget *parent = nullptr);

    struct TPickedUser {
        QString Name;
        int Num = 0;
        int GroupID = 0;
    };

    // Every employee of Staff, ordered by name, as "name（编号num，group path）" ("未分组" without a
    // group); allowMultiple lets several rows be chosen. The search field starts empty.
    void FillUserPicker(bool allowMultiple);
    // The chosen rows in list order (one at most without AllowMultiple).
    QList<TPickedUser> SelectedUsers() const;

    bool AllowMultiple = false;
    // Shows only the employees whose name, number or group path holds the typed text. With several
    // choices a row it hides stays chosen (a click adds or removes one row, so that picks from
    // several searches add up); with one choice a hidden row is no longer chosen.
    QLineEdit *EditSearch;
    QListWidget *ListView1;
    // "已选择N人", with several choices.
    QLabel *LabelChosen;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

protected:
    void showEvent(QShowEvent *event) override;
    // Ctrl+A in the list adds the rows shown to the picks: the list's own select-all would replace
    // them, dropping the picks the search hides.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateControls();
    void ShowMatching(const QString &typed);
    TManagerContext &Context;
};

} // namespace manager
