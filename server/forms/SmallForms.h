#pragma once
// The close question, the About box and the wait window.

#include <QDialog>

class QLabel;

namespace server {

// "关闭" (accepted) or "最小化" (rejected).
class TCloseQueryForm : public QDialog {
    Q_OBJECT
public:
    explicit TCloseQueryForm(QWidget *parent = nullptr);
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);
};

// Shown without waiting while the service starts.
class TWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitForm(QWidget *parent = nullptr);
    QLabel *Label1;
    QLabel *Label2;
};

} // namespace server
