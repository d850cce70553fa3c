#pragma once

#include <QString>

// The program's version as every window shows it ("3.9.3.0"), from the build.
QString programVersion();

// The caption of a program's main window once logged in:
// "Tarvix CRM 3.9.3.0 *** Сервер: host *** База: name *** Пользователь: login ***".
QString sessionCaption(const QString& program, const QString& server, const QString& base, const QString& user);
