#pragma once
// Qt's own texts (standard buttons, file dialogs) in Chinese, as the rest of the programs speak.

class QCoreApplication;

// Before the application object: the dates Qt writes from the system's conventions (the file
// dialog's modification times) in Chinese, whatever language the session's environment names.
void ChooseChineseDates();

// Installs Qt's Chinese translations from Qt's translations folder, with the file dialog's words that
// they lack, and Chinese as the language of file type names; false when Qt's translations are not
// there (the program then goes on with Qt's English texts, and says so in its log).
bool InstallQtTranslations(QCoreApplication &application);
