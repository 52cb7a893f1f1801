#pragma once
// Runs a program with an argument vector and returns its exit code and standard output.

#include <QProcess>
#include <QString>
#include <QStringList>

struct RunResult {
    int exitCode = -1;
    QByteArray out;
};

inline RunResult runProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    RunResult r;
    if (!p.waitForFinished(120000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}
