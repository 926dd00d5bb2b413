#include "app/folderreportjob.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Arguments that ask for the command line instead of the window; anything else (Qt's own
// -platform, -style, ...) goes to the window as before.
bool wantsCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--report", "--help", "-h", "-?", "--help-all", "--version", "-v"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

bool writeOut(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Prints the CSV report of paths to standard output, row by row as they are made, so a long
// report can be piped on at once. Needs no display: nothing here touches a window.
int runReport(const QStringList& paths)
{
    QStringList missing;
    const QStringList photos = reportPhotoPaths(paths, missing);
    bool written = FolderReportJob{writeOut, {}}.run(photos);
    written = std::fflush(stdout) == 0 && written;

    const std::string program = QCoreApplication::applicationName().toStdString();
    for (const QString& path : missing)
        std::fprintf(stderr, "%s: %s: no such file or folder\n", program.c_str(), path.toLocal8Bit().constData());
    if (!written)
        std::fprintf(stderr, "%s: cannot write the report: %s\n", program.c_str(), std::strerror(errno));
    return missing.isEmpty() && written ? 0 : 1;
}

int runCommandLine(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRELTA_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the real size of flat targets in photos. Without arguments it opens its window.\n"
        "\n"
        "With --report it prints, without opening a window, one CSV table of the photos (.jpg, .jpeg,\n"
        ".png) in each folder PATH, or of each photo PATH: the numbers of the record file beside each\n"
        "photo, its width and height corrected for perspective with their uncertainty, the\n"
        "squareness of the marked corners and the implied angles. A photo without a usable record\n"
        "gets a row whose status column says why."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption report(QStringLiteral("report"),
                                    QStringLiteral("Print the CSV report of each PATH to standard output."));
    parser.addOption(report);
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("A folder of photos, or a photo."),
                                 QStringLiteral("[PATH...]"));
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n", parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: --report needs at least one folder or photo\n",
                     QCoreApplication::applicationName().toLocal8Bit().constData());
        return 2;
    }
    return runReport(parser.positionalArguments());
}

}  // namespace

int main(int argc, char** argv)
{
    if (wantsCommandLine(argc, argv))
        return runCommandLine(argc, argv);

    QApplication app(argc, argv);
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirelta.Mirelta"));
    TfrmMain window;
    window.show();
    return app.exec();
}
