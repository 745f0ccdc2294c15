#pragma once
// "所有组": the modal choice of one group. The caller fills ComboBox1 with group paths and
// GroupIDList with their numbers in the same order, may preset the choice, shows the dialog and
// after OK reads the chosen index.

#include <QDialog>
#include <QList>

class QComboBox;
class QPushButton;

namespace manager {

class TAllGroupForm : public QDialog {
    Q_OBJECT
public:
    explicit TAllGroupForm(QWidget *parent = nullptr);

    QComboBox *ComboBox1;
    QList<int> GroupIDList;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace manager
