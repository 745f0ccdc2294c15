#pragma once
// The export step every workbook of the client shares: the file choice, the question before an
// existing file is replaced, the writing, and the reason of a failure.

#include <QString>

class TWorkbookWriter;

namespace manager {

class TManagerContext;

// Offers offeredName and writes book to the chosen file, ".xlsx" appended when missing. The file
// dialog asks about the name as typed; when ".xlsx" was appended and a file of the final name exists,
// the operator is asked before it is replaced. A failure shows "操作Excel出错！" with its reason. The
// name written; empty when cancelled, declined or failed.
QString SaveWorkbookAs(TManagerContext &context, const QString &offeredName, TWorkbookWriter &book);

} // namespace manager
