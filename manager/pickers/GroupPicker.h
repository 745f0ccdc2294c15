#pragma once
// "所有组": the modal choice of one group. The caller gives the groups, may preset the choice, shows
// the dialog and after OK reads the chosen group.

#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class QComboBox;
class QPushButton;

namespace manager {

struct TGroupChoice {
    int GroupID = 0;
    QString Name; // the group's path
};

class TAllGroupForm : public QDialog {
    Q_OBJECT
public:
    explicit TAllGroupForm(QWidget *parent = nullptr);

    // The choices in this order, none chosen until the dialog shows or SelectGroup picks one.
    void SetGroups(const QList<TGroupChoice> &groups);
    // Chooses this group; nothing is chosen when it is not offered.
    void SelectGroup(int groupID);
    // The chosen group; nullopt when none is.
    std::optional<TGroupChoice> ChosenGroup() const;

    QComboBox *ComboBox1;
    QList<int> GroupIDList; // the group of each ComboBox1 entry
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace manager
