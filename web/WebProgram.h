#pragma once
// The web program's shell: it waits for the server's control messages, starts and stops the HTTP
// server, reloads the work-time table at every start, ends idle sessions and writes the monthly
// statistics files every night.

#include "HttpServer.h"
#include "MonthStatJob.h"
#include "Result.h"
#include "WebControl.h"
#include "WebSite.h"
#include "WebState.h"

#include <QObject>
#include <QTimer>

class TWebProgram : public QObject {
    Q_OBJECT
public:
    explicit TWebProgram(QObject *parent = nullptr);
    ~TWebProgram() override;

    // Opens the control socket; false when another program listens there.
    bool Listen();
    // Takes up the trust that outlives a restart, from the data folder: the secret of the browsers'
    // marks (made at the first start) and the places where each name logged in lately. Kept there
    // from then on.
    void RestoreTrust();
    // One control message: wcStart with its settings text, wcStop or wcClose; others do nothing.
    void HandleCommand(int command, const QString &text);
    // True when an abandoned page or the statistics still wait for the database: the program must end
    // without waiting for them, and without tearing down what they use.
    bool WorkLeftRunning() const { return Http.AbandonedPages() > 0 || StatJob.IsRunning(); }

    TWebState State;

private:
    void StartServing(const QString &text);
    void StopServing();
    // Reads the table into a copy and takes it only when the whole read succeeded.
    void ReloadWorkTimeTable(TRWDatabaseClass &database);
    void SaveKnownPlaces();

    TWebSite Site;
    TWebHttpServer Http;
    TWebControlReceiver Receiver;
    QTimer SessionTimer;
    TMonthStatJob StatJob{State};
};
