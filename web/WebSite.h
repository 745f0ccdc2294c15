#pragma once
// The dispatcher: turns a request's path into one of the site's pages or a static file under WWW.

#include "PageContext.h"

#include <array>

using TPageHandler = TWebAnswer (*)(TPageContext &);

struct TPageEntry {
    const char *Name;
    TPageHandler Handler;
};

// The 29 page names in dispatch order.
const std::array<TPageEntry, 29> &PageTable();

class TWebSite {
public:
    explicit TWebSite(TWebState &state) : State(state) {}

    // Runs on the request's thread; safe to call from many threads at once. The answer carries the
    // sync of the page's commits (TWebAnswer::Sync).
    TWebAnswer Handle(const TWebRequest &request) const;
    // What the page of path answers instead when the sync of its commits failed for reason: the
    // database error page, as for a failed commit, the reason in the log.
    TWebAnswer FailedSyncAnswer(const QString &path, const QString &reason) const;
    // The site's error page with status and message, for a request the HTTP server refuses itself.
    TWebAnswer RefusalAnswer(int status, const QString &message) const;

    // A file under the WWW folder, or "not found" (404) for anything else: a missing file, a folder,
    // a path with "..", and a file that lies outside WWW through a symbolic link.
    TWebAnswer StaticFile(const QString &path) const;

private:
    TWebState &State;
};

// The site frame's pages and the session's end, on the HTTP thread of their request.
TWebAnswer PageIndex(TPageContext &page);
TWebAnswer PageBottom(TPageContext &page);
TWebAnswer PageExit(TPageContext &page);
