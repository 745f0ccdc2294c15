#pragma once
// Browsers for the portal's benchmark and tests under load: a keep-alive HTTP connection from a
// loopback address of its own, and an employee who walks every kind of page over it.

#include <functional>
#include <netinet/in.h>
#include <string>

// One keep-alive HTTP/1.1 connection to the portal on the loopback, from a loopback address of its
// own (the portal limits the connections per address, as it does for browsers on separate machines).
class THttpConnection {
public:
    struct TAnswer {
        int Status = 0; // 0: no answer
        std::string Location;
        std::string SetCookie; // name=value of a cookie the answer gives
        std::string Body;
    };

    THttpConnection(int port, int address);
    ~THttpConnection() { Disconnect(); }
    THttpConnection(const THttpConnection &) = delete;
    THttpConnection &operator=(const THttpConnection &) = delete;

    bool Connect();
    void Disconnect();
    // True when the server has closed the connection (or it was never open).
    bool ClosedByServer();
    // One byte, without waiting; false when it could not be sent.
    bool SendByte(char byte);
    // One request; a connection that the server closed while it was kept is opened again once. No
    // answer within AnswerTimeoutSeconds is no answer (status 0).
    TAnswer Send(const std::string &method, const std::string &target, const std::string &form = {},
                 const std::string &cookie = {});

    static constexpr int AnswerTimeoutSeconds = 10;

private:
    bool SendAll(const std::string &data);
    bool ReadMore(bool &nothingRead);
    bool Receive(TAnswer &answer, bool &nothingRead);

    int Port;
    in_addr_t Source;
    int Socket = -1;
    std::string Pending;   // bytes received and not yet taken
    bool TimedOut = false; // the last read waited AnswerTimeoutSeconds in vain
};

// An employee in a browser: one round logs in, walks every kind of page and logs out. Each request
// is reported to the observer with the page's name, whether it was answered as a sound portal
// answers it (status 0 is no answer at all) and how long it took.
class TPortalVisitor {
public:
    struct TVisit {
        std::string Page;
        int Status = 0;
        bool Ok = false;
        double Milliseconds = 0;
    };
    using TObserver = std::function<void(const TVisit &)>;

    TPortalVisitor(int port, int address, TObserver observer);

    // The frame pages, the record calendar with its totals (this month and the one before), the work
    // times, the adjustment and special-period lists, a leave and a replacement request stored, listed
    // and deleted again, the replacement form, a password change (to the same password) and the
    // logout; approvers also open both approval lists, approve or withdraw the first request of each,
    // and open the statistics pages. colleague is the Num of the employee whose shift the replacement
    // request takes. False when the login failed or a request went unanswered (the round ends there).
    bool Round(const std::string &loginName, const std::string &password, bool approver, int colleague);

private:
    // The answer of one request, reported; ok when its status is one of expected. After a request that
    // went unanswered the round sends nothing more.
    THttpConnection::TAnswer Visit(const std::string &page, const std::string &method, const std::string &target,
                                   const std::string &form, std::initializer_list<int> expected);
    THttpConnection::TAnswer Get(const std::string &page, const std::string &query = {});
    // The target of the first link to page in a list page ("/LeaveDel.htm?num=12&sid=..."); empty when
    // there is none.
    static std::string LinkTarget(const std::string &body, const std::string &page);

    THttpConnection Http;
    TObserver Observer;
    std::string Sid;
    bool Unanswered = false;
};
