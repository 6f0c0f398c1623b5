// The window's language: the desktop's, where Thumbwell has a translation for it, English
// elsewhere.
#pragma once

class QCoreApplication;

// Installs Thumbwell's translation for the first language of the user's locale (QLocale::system(),
// which follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG) that Thumbwell is translated into, and Qt's
// own translation for that same language, so that the buttons and dialogs Qt makes speak it too.
// A locale that asks for English before any translated language, or for none of them, keeps the
// English texts the sources hold, Qt's included: one window never mixes two languages.
void LoadTranslations(QCoreApplication& application);
