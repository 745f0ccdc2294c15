#pragma once
// Qt's own texts (standard buttons, file dialogs) in Chinese, as the rest of the client speaks.

class QCoreApplication;

namespace manager {

// Installs Qt's Chinese translations from Qt's translations folder; false when they are not there
// (the program then goes on with Qt's English texts).
bool InstallQtTranslations(QCoreApplication &application);

} // namespace manager
