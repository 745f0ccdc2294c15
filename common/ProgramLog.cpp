#include "ProgramLog.h"

#include <QDebug>

void StartProgramLog()
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{appname}: %{if-category}%{category}: "
                                      "%{endif}%{if-warning}警告：%{endif}%{if-critical}错误：%{endif}%{message}"));
}

void LogLine(const QString &text) { qInfo().noquote() << text; }
