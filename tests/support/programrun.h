#pragma once

// Running a program to its end and keeping what it said: for the tests of the command line.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testsupport {

struct Run {
    int exitCode = -1;  // -1 when it crashed or did not end within a minute
    QByteArray out;
    QByteArray err;
};

// This process's environment without any display, or with the X display given.
inline QProcessEnvironment environmentWithDisplay(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    return env;
}

// Points HOME and the XDG folders into folder, made there, so that what the program keeps
// for its user (thumbnails, settings, camera profiles, Qt's own state) stays out of the user's
// own and out of every other test's. False when a folder cannot be made.
inline bool usePrivateHome(QProcessEnvironment& env, const QString& folder)
{
    const struct {
        const char* variable;
        const char* name;
    } places[] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                  {"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& place : places) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(place.name);
        if (!QDir().mkpath(path))
            return false;
        env.insert(QString::fromLatin1(place.variable), path);
    }
    // Qt refuses a runtime folder that others may enter.
    return QFile::setPermissions(folder + QStringLiteral("/runtime"),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Waits for the started process to end and collects its exit code and output.
inline Run finish(QProcess& process)
{
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace testsupport
