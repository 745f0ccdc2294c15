#pragma once
// The command-line tools' way into the server's database: KRV_HOME's config.ini, the database opened
// or created and seeded, messages on standard error.

#include "AppPaths.h"
#include "ServerCore.h"

#include <QTextStream>

inline bool BootstrapFromCommandLine(TServerCore &core, QTextStream &err)
{
    if (qEnvironmentVariable("KRV_HOME").isEmpty())
        err << QStringLiteral("数据目录 %1").arg(AppHomeText()) << Qt::endl;
    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        err << homeError << Qt::endl;
        return false;
    }
    const TBootstrapUi ui{[&](const QString &text) { err << text << Qt::endl; },
                          [&](TServerSettings &) {
                              err << QStringLiteral("%1 中的数据库设置不完整或无法使用。").arg(core.ConfigFile)
                                  << Qt::endl;
                              return false;
                          }};
    return core.Bootstrap(ui);
}
