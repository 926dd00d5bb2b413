#include "app/calibration.h"
#include "files/csvreport.h"
#include "image/photoheader.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Arguments that ask for the command line instead of the window; anything else (Qt's own
// -platform, -style, ...) goes to the window as before.
bool wantsCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--report", "--calibrate", "--help", "-h", "-?", "--help-all", "--version", "-v"})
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
    const PhotoSizeReader photoSize = [](const std::string& path) {
        const PhotoHeader header = readPhotoHeader(path);
        return PhotoSize{header.width, header.height};
    };
    bool written = writeOut(csvHeader());
    for (const QString& photo : photos)
        written = written && writeOut(csvRow(reportRow(photo.toStdString(), photoSize)));
    written = std::fflush(stdout) == 0 && written;

    const std::string program = QCoreApplication::applicationName().toStdString();
    for (const QString& path : missing)
        std::fprintf(stderr, "%s: %s: no such file or folder\n", program.c_str(), path.toLocal8Bit().constData());
    if (!written)
        std::fprintf(stderr, "%s: cannot write the report: %s\n", program.c_str(), std::strerror(errno));
    return missing.isEmpty() && written ? 0 : 1;
}

// Calibrates the camera from photos of a pattern and writes its profile; prints each photo's
// outcome and the overall error. Exit status 1 when no profile could be made.
int runCalibrate(const QCommandLineParser& parser)
{
    const std::string program = QCoreApplication::applicationName().toStdString();
    const auto fail = [&](const std::string& message, int status) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
        return status;
    };
    CalibrationInput input;
    const std::optional<CalibrationPattern> pattern = calibrationPatternFromName(parser.value(QStringLiteral("pattern")).toStdString());
    if (!pattern)
        return fail("--pattern must be chessboard, circles or asymmetric-circles", 2);
    input.pattern = *pattern;
    const QStringList grid = parser.value(QStringLiteral("grid")).split(QLatin1Char('x'));
    bool columnsOk = false, rowsOk = false;
    input.columns = grid.size() == 2 ? grid[0].toInt(&columnsOk) : 0;
    input.rows = grid.size() == 2 ? grid[1].toInt(&rowsOk) : 0;
    if (!columnsOk || !rowsOk || input.columns < 2 || input.rows < 2 || input.columns > 1000 || input.rows > 1000)
        return fail("--grid must be COLSxROWS, two whole numbers from 2 to 1000, such as 9x6", 2);
    bool spacingOk = false;
    input.spacingCm = parser.value(QStringLiteral("spacing")).toDouble(&spacingOk);
    if (!spacingOk || !(input.spacingCm > 0) || !std::isfinite(input.spacingCm))
        return fail("--spacing must be a distance in centimetres above zero", 2);
    for (const QString& photo : parser.positionalArguments())
        input.photos.push_back(photo.toStdString());

    const CalibrationResult result = calibrateCamera(input);
    for (const PhotoCalibration& photo : result.photos) {
        if (!photo.error.empty())
            std::printf("%s: cannot read: %s\n", photo.path.c_str(), photo.error.c_str());
        else if (!photo.found)
            std::printf("%s: pattern not found\n", photo.path.c_str());
        else if (result.calibrated)
            std::printf("%s: pattern found, error %.3f px\n", photo.path.c_str(), photo.rms);
        else
            std::printf("%s: pattern found\n", photo.path.c_str());
    }
    std::fflush(stdout);
    if (!result.calibrated)
        return fail(result.message, 1);
    const std::string profilePath = parser.value(QStringLiteral("calibrate")).toStdString();
    try {
        writeCameraProfile(profilePath, result.profile);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }
    std::printf("rms %.3f px; focal length %.1f px, principal point (%.1f, %.1f); profile written to %s\n", result.rms,
                result.profile.camera.focalLength, result.profile.camera.principalX, result.profile.camera.principalY,
                profilePath.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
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
    const QCommandLineOption calibrate(QStringLiteral("calibrate"),
                                       QStringLiteral("Calibrate the camera from the photos PATH of a pattern and write its profile to PROFILE."),
                                       QStringLiteral("PROFILE"));
    parser.addOption(calibrate);
    parser.addOption({QStringLiteral("pattern"), QStringLiteral("With --calibrate: chessboard, circles or asymmetric-circles."),
                      QStringLiteral("PATTERN"), QStringLiteral("chessboard")});
    parser.addOption({QStringLiteral("grid"), QStringLiteral("With --calibrate: inner corners or circles per row and column, as 9x6."),
                      QStringLiteral("COLSxROWS")});
    parser.addOption({QStringLiteral("spacing"), QStringLiteral("With --calibrate: centimetres between neighbouring corners or rows."),
                      QStringLiteral("CM")});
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
    if (parser.isSet(calibrate))
        return runCalibrate(parser);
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
