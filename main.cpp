#include "app/folderreportjob.h"
#include "files/photofolder.h"
#include "ui/startup.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Usage =
    "Usage: mirelta [PHOTO | FOLDER]\n"
    "       mirelta --report PATH...\n"
    "       mirelta --help | --version\n";

constexpr const char* Help =
    "Measures the real size of flat targets in photos.\n"
    "\n"
    "  mirelta              opens the window.\n"
    "  mirelta PHOTO        opens the window with PHOTO (.jpg, .jpeg or .png).\n"
    "  mirelta FOLDER       opens the window with the image browser on FOLDER.\n"
    "  mirelta --report PATH...\n"
    "                       prints, without a window or a display, one CSV table to standard\n"
    "                       output: a row for each photo in each folder PATH (as the browser\n"
    "                       lists them) or for each photo PATH, with the numbers of the record\n"
    "                       file beside it, its width and height corrected for perspective with\n"
    "                       their uncertainty, the squareness of the marked corners and the\n"
    "                       implied angles. A photo without a usable record gets a row whose\n"
    "                       status column says why. A PATH that cannot be read makes the exit\n"
    "                       status 1.\n"
    "  mirelta --version    prints the version.\n"
    "  mirelta --help       prints this help.\n"
    "\n"
    "Options:\n"
    "  -h, --help           this help\n"
    "  -v, --version        the version\n"
    "  --report             the CSV report instead of the window\n"
    "  --                   every argument after it is a PATH, even one that starts with \"-\"\n"
    "\n"
    "Qt's own window options (-platform NAME, -style NAME, -reverse, ...) are passed to the window.\n"
    "Exit status: 0 on success, 1 when a path could not be read or written, 2 for a usage error.\n";

enum class Mode { Window, Report, Help, Version, UsageError };

struct CommandLine {
    Mode mode = Mode::Window;
    std::vector<QByteArray> paths;  // as given, bytes and all
    std::string error;               // for UsageError: the message before the usage
};

// Qt's own options, which QApplication takes out of argv itself; those that take a value.
bool isQtOption(std::string_view arg, bool& takesValue)
{
    if (arg.starts_with("--"))
        arg.remove_prefix(1);  // Qt accepts -platform and --platform alike
    for (std::string_view name : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
                                  "-qwindowicon", "-qwindowtitle", "-session", "-display", "-geometry", "-name",
                                  "-title", "-style", "-stylesheet", "-visual", "-ncols", "-cmap"})
        if (arg == name) {
            takesValue = true;
            return true;
        }
    takesValue = false;
    for (std::string_view name : {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"})
        if (arg == name)
            return true;
    for (std::string_view prefix : {"-style=", "-stylesheet=", "-qmljsdebugger="})
        if (arg.starts_with(prefix))
            return true;
    return false;
}

// Decides from the raw arguments what to do, before anything needs a display.
CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool report = false, help = false, version = false, onlyPaths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool takesValue = false;
        if (onlyPaths || arg.size() < 2 || arg.front() != '-') {
            line.paths.emplace_back(argv[i]);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--report") {
            report = true;
        } else if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all") {
            help = true;
        } else if (arg == "--version" || arg == "-v") {
            version = true;
        } else if (isQtOption(arg, takesValue)) {
            if (takesValue)
                ++i;
        } else {
            line.mode = Mode::UsageError;
            line.error = "unknown option '" + std::string(arg) + "'";
            return line;
        }
    }
    if (help)
        line.mode = Mode::Help;
    else if (version)
        line.mode = Mode::Version;
    else if (report && line.paths.empty()) {
        line.mode = Mode::UsageError;
        line.error = "--report needs at least one folder or photo";
    } else if (report) {
        line.mode = Mode::Report;
    } else if (line.paths.size() > 1) {
        line.mode = Mode::UsageError;
        line.error = "the window opens one photo or folder; --report takes several";
    }
    return line;
}

bool writeOut(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Prints the CSV report of paths to standard output, row by row as they are made, so a long
// report can be piped on at once. Needs no display: nothing here touches a window.
int runReport(const QStringList& paths)
{
    const ReportPhotos list = reportPhotoList(paths);
    const std::string program = QCoreApplication::applicationName().toStdString();
    bool foldersFailed = !list.unreadableFolders.isEmpty();
    const auto folderFailed = [&](const std::string& folderError) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), folderError.c_str());
        foldersFailed = true;
    };
    bool written = FolderReportJob{writeOut, {}, folderFailed}.run(list.photos);
    written = std::fflush(stdout) == 0 && written;

    for (const QString& path : list.missing)
        std::fprintf(stderr, "%s: %s: no such file or folder\n", program.c_str(), path.toLocal8Bit().constData());
    for (const QString& folder : list.unreadableFolders)
        std::fprintf(stderr, "%s: %s\n", program.c_str(), folder.toLocal8Bit().constData());
    if (!written)
        std::fprintf(stderr, "%s: cannot write the report: %s\n", program.c_str(), std::strerror(errno));
    return list.missing.isEmpty() && !foldersFailed && written ? 0 : 1;
}

// Names, on stderr, each photo of the folders among paths that Qt cannot open by its name, so
// that none is left out of the report without a word; the number of them.
int reportUnnamedPhotos(const QStringList& paths)
{
    int count = 0;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir())
            continue;
        for (const UnnamedPhoto& photo : unnamedPhotos(path)) {
            const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            std::fprintf(stderr, "mirelta: %s%s: %s\n", folder.toUtf8().constData(),
                         photo.printableName.toUtf8().constData(), photo.reason.toUtf8().constData());
            ++count;
        }
    }
    return count;
}

int runCommandLine(int argc, char** argv, const CommandLine& line)
{
    if (line.mode == Mode::UsageError) {
        std::fprintf(stderr, "mirelta: %s\n%s", line.error.c_str(), Usage);
        return 2;
    }
    if (line.mode == Mode::Help)
        return std::fputs(Usage, stdout) >= 0 && std::fputs("\n", stdout) >= 0 && std::fputs(Help, stdout) >= 0 ? 0 : 1;
    if (line.mode == Mode::Version)
        return std::printf("mirelta %s\n", MIRELTA_VERSION) > 0 ? 0 : 1;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRELTA_VERSION));
    // A name whose bytes are not UTF-8 would turn into another name on its way into a QString.
    QStringList paths;
    bool unnamed = false;
    for (const QByteArray& path : line.paths) {
        if (isRepresentableName(path)) {
            paths << QFile::decodeName(path);
            continue;
        }
        std::fprintf(stderr, "mirelta: %s: %s\n", printableName(path).toUtf8().constData(),
                     unrepresentableNameReason().toUtf8().constData());
        unnamed = true;
    }
    const int status = runReport(paths);
    unnamed = reportUnnamedPhotos(paths) > 0 || unnamed;
    return unnamed && status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.mode != Mode::Window)
        return runCommandLine(argc, argv, line);

    QApplication app(argc, argv);
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirelta.Mirelta"));
    TfrmMain window;
    window.show();
    if (!line.paths.empty())
        openStartupPath(window, QFile::decodeName(line.paths.front()));
    return app.exec();
}
