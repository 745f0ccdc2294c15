#pragma once
// The command-line tools' way into the server's database: KRV_HOME's config.ini, the database opened
// or created and seeded, messages on standard error.

#include "AppPaths.h"
#include "ServerCore.h"

#include <QTextStream>

inline bool BootstrapFromCommandLine(TServerCore &core, QTextStream &err)
{
    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        err << homeError << Qt::endl;
        return false;
    }
    const TBootstrapUi ui{[&](const QString &text) { err << text << Qt::endl; },
                          [&](TServerSettings &) {
                              err << "config.ini: the database settings are incomplete" << Qt::endl;
                              return false;
                          }};
    return core.Bootstrap(ui);
}
