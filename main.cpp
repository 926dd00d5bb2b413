/*
 * Turns the command line into a CommandLine and, by its mode, opens the window, prints the CSV
 * report, calibrates a camera or answers with text. Parsing works on the raw bytes of argv and
 * creates no Qt application, so the other modes need no display. The report and the calibration
 * run under a QCoreApplication and the window under a QApplication, created after parsing because
 * Qt takes its own options out of argv. Results go to standard output and complaints to standard
 * error, so that messages do not mix into a piped table. Outside the window the exit status is 0
 * on success, 2 for wrong usage and 1 for other failures.
 */
#include "app/calibration.h"
#include "app/folderreportjob.h"
#include "app/reportlens.h"
#include "files/cameraprofile.h"
#include "files/photofolder.h"
#include "files/settingsfile.h"
#include "ui/startup.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Goes to standard error after a usage error and to standard output ahead of Help, so it has to
// read well in both places.
constexpr const char* Usage =
    "Usage: mirelta [PHOTO | FOLDER]\n"
    "       mirelta --report PATH...   (options: --fit-edges, --camera PROFILE, --measurements)\n"
    "       mirelta --calibrate PROFILE --pattern PATTERN --grid COLSxROWS --spacing CM [--leave-out-outliers] PHOTO...\n"
    "       mirelta --help | --version\n";

// Repeats in words some facts that live in code: the default pattern is the initial value of
// CommandLine::pattern, and the multiple of the median that marks an outlier is OutlierFactor,
// which runCalibrate prints. A change to either has to be made here too.
constexpr const char* Help =
    "Measures the real size of flat targets in photos.\n"
    "\n"
    "  mirelta              opens the window.\n"
    "  mirelta PHOTO        opens the window with PHOTO (JPEG, PNG, HEIC/HEIF, AVIF, WebP or TIFF).\n"
    "  mirelta FOLDER       opens the window with the image browser on FOLDER.\n"
    "  mirelta --report [--fit-edges] [--camera PROFILE] [--measurements] PATH...\n"
    "                       prints, without a window or a display, one CSV table to standard\n"
    "                       output: a row for each photo in each folder PATH (as the browser\n"
    "                       lists them) or for each photo PATH, with the numbers of the record\n"
    "                       file beside it, its width and height corrected for perspective with\n"
    "                       their uncertainty, the squareness of the marked corners and the\n"
    "                       implied angles. A photo without a usable record gets a row whose\n"
    "                       status column says why. A PATH that cannot be read makes the exit\n"
    "                       status 1. Each size is corrected for the lens: by a camera profile\n"
    "                       that fits the photo, else by the lens database, else not at all\n"
    "                       (column lensCorrection); K comes from the record, else from the\n"
    "                       photo's Exif data, or from the profile (column kSource). The last\n"
    "                       columns, impliedK and impliedKError, hold the K that the marked\n"
    "                       corners imply, where the view is oblique enough to imply one.\n"
    "                       Sizes (width, height, perspectiveWidth, perspectiveHeight) are in\n"
    "                       centimetres; each ...Error column is the size's uncertainty, plus or\n"
    "                       minus two standard deviations. The table is UTF-8 and starts with a\n"
    "                       byte-order mark, so that spreadsheets show its accents.\n"
    "  mirelta --calibrate PROFILE --pattern chessboard|circles|asymmetric-circles\n"
    "          --grid COLSxROWS --spacing CM PHOTO...\n"
    "                       finds the pattern in each PHOTO, calibrates the camera and writes its\n"
    "                       profile (focal length, principal point, lens distortion) as JSON to\n"
    "                       PROFILE. COLSxROWS counts inner corners or circles; CM is the distance\n"
    "                       between neighbouring corners or rows. Tells of each photo on standard\n"
    "                       error as it is searched, then prints each photo's error and the rms;\n"
    "                       a photo whose error is over three times the median is marked an\n"
    "                       outlier. Fewer than five photos with the pattern is an error. An\n"
    "                       existing PROFILE is replaced only when it is a camera profile.\n"
    "  mirelta --version    prints the version.\n"
    "  mirelta --help       prints this help.\n"
    "\n"
    "Options:\n"
    "  -h, --help           this help\n"
    "  -v, --version        the version\n"
    "  --report             the CSV report instead of the window\n"
    "  --fit-edges          with --report: fits each record's marks to the target's edges in the\n"
    "                       photo before solving, without changing the record; the columns\n"
    "                       edgeFit (\"ok\" or the first side that could not be found, and why)\n"
    "                       and edgeResidual (px, the worst side) are added\n"
    "  --calibrate PROFILE  calibrate the camera from PHOTO... into PROFILE\n"
    "  --pattern PATTERN    with --calibrate: chessboard (default), circles or asymmetric-circles\n"
    "  --grid COLSxROWS     with --calibrate: inner corners or circles per row and column, as 9x6\n"
    "  --spacing CM         with --calibrate: centimetres between neighbouring corners or rows\n"
    "  --leave-out-outliers with --calibrate: fits again without the photos marked outliers\n"
    "  --camera PROFILE     with --report: the camera profile (a file) for every photo\n"
    "  --measurements       with --report: a row for each measurement instead of each photo, the\n"
    "                       target first, then the record's further measurements, with the\n"
    "                       columns file, item, label, kind, length, lengthError, width,\n"
    "                       widthError, height, heightError, area, areaError, scaleSource and\n"
    "                       status (lengths in cm, areas in cm², errors two standard deviations;\n"
    "                       length is the perimeter of polygons, rectangles and the target)\n"
    "  --                   every argument after it is a PATH, even one that starts with \"-\"\n"
    "\n"
    "Qt's own window options (-platform NAME, -style NAME, -reverse, ...) are passed to the window.\n"
    "Exit status: 0 on success, 1 when a path could not be read or written, 2 for a usage error.\n";

// Window is the one mode that main handles itself; the others go to runCommandLine.
enum class Mode { Window, Report, Calibrate, Help, Version, UsageError };

// Filled by parseCommandLine and only read afterwards. The calibration values stay unparsed text
// here; runCalibrate converts and checks them.
struct CommandLine {
    // Stays Window when no option asks for anything else, so a bare start opens the window.
    Mode mode = Mode::Window;
    std::vector<QByteArray> paths;  // as given, bytes and all
    std::string error;               // for UsageError: the message before the usage
    // For Calibrate: the option values as given.
    std::string profile;
    // Used when --pattern is not given, whereas the grid and the spacing have no default and
    // runCalibrate refuses them when empty.
    std::string pattern = "chessboard";
    std::string grid;
    std::string spacing;
    bool fitEdges = false;  // for Report: fit the marks to the photo's edges first
    bool leaveOutOutliers = false;  // for Calibrate: fit again without the outliers
    bool measurements = false;  // for Report: a row per measurement
    // For Report: the profile every photo uses, as given; empty for the automatic choice.
    std::string camera;
    // Tells "--camera=" (given, but empty: a usage error) from no --camera at all (the automatic
    // choice); the camera string is empty in both cases.
    bool cameraGiven = false;
};

// Qt's own options, which QApplication takes out of argv itself; those that take a value.
bool isQtOption(std::string_view arg, bool& takesValue)
{
    // Takes one dash off, so "--style" is compared as "-style". A bare "--" does not get here, as
    // the caller handles it first.
    if (arg.starts_with("--"))
        arg.remove_prefix(1);  // Qt accepts -platform and --platform alike
    for (std::string_view name : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
                                  "-qwindowicon", "-qwindowtitle", "-session", "-display", "-geometry", "-name",
                                  "-title", "-style", "-stylesheet", "-visual", "-ncols", "-cmap"})
        if (arg == name) {
            // The value is the next argument; the caller has to skip it, or "fusion" in "-style
            // fusion" would be taken for a photo path.
            takesValue = true;
            return true;
        }
    takesValue = false;
    for (std::string_view name : {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"})
        if (arg == name)
            return true;
    // These forms carry their value in the same argument, as in "-style=fusion", so takesValue
    // stays false and the next argument is still looked at.
    for (std::string_view prefix : {"-style=", "-stylesheet=", "-qmljsdebugger="})
        if (arg.starts_with(prefix))
            return true;
    return false;
}

// Decides from the raw arguments what to do, before anything needs a display.
CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool report = false, calibrate = false, calibrationOption = false, help = false, version = false, onlyPaths = false;
    std::string valueMissing;  // the option last on the line without its value
    // The options of --calibrate take a value, as the next argument or after "=".
    const auto valueOption = [&](std::string_view arg, std::string_view name, std::string& value, int& i) {
        // The next argument is taken whatever it looks like, so a value may begin with a dash.
        // Moving i, which is the caller's loop counter, keeps the value from being read again as
        // an option or a path.
        if (arg == name) {
            // Still answers true: the option is known, and false would let it fall through to the
            // "unknown option" error. This can happen only on the last argument, so one name is
            // enough to remember.
            if (i + 1 >= argc) {
                valueMissing = name;
                return true;
            }
            value = argv[++i];
            return true;
        }
        // For "--grid=9x6" the name has 6 characters, arg[6] is '=' and the value starts at 7:
        // "9x6". "--gridlines" also starts with the name but has 'l' there, so it does not match.
        // "--grid=" matches with an empty value.
        if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
            value = arg.substr(name.size() + 1);
            return true;
        }
        return false;
    };
    // Starts at 1 because argv[0] is the program. The loop only collects; which options go
    // together is decided after it, so their order on the line does not matter.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool takesValue = false;
        // onlyPaths is tested first, so after "--" even "--report" is a path. An empty argument
        // and a lone "-" count as paths as well.
        if (onlyPaths || arg.size() < 2 || arg.front() != '-') {
            line.paths.emplace_back(argv[i]);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--report") {
            report = true;
        } else if (arg == "--fit-edges") {
            line.fitEdges = true;
        } else if (arg == "--measurements") {
            line.measurements = true;
        } else if (arg == "--leave-out-outliers") {
            line.leaveOutOutliers = true;
            calibrationOption = true;
        } else if (valueOption(arg, "--calibrate", line.profile, i)) {
            calibrate = true;
        } else if (valueOption(arg, "--pattern", line.pattern, i) || valueOption(arg, "--grid", line.grid, i)
                   || valueOption(arg, "--spacing", line.spacing, i)) {
            // Remembers that a calibration option was seen, so that it can be refused below when
            // --calibrate is not there.
            calibrationOption = true;
        } else if (valueOption(arg, "--camera", line.camera, i)) {
            line.cameraGiven = true;
        } else if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all") {
            help = true;
        } else if (arg == "--version" || arg == "-v") {
            version = true;
        } else if (isQtOption(arg, takesValue)) {
            // When the value is missing, i merely passes argc and the loop ends; complaining is
            // left to Qt.
            if (takesValue)
                ++i;
        } else {
            // Returns at once, so an unknown option wins over everything else on the line, --help
            // included.
            line.mode = Mode::UsageError;
            line.error = "unknown option '" + std::string(arg) + "'";
            return line;
        }
    }
    // The order of these tests decides which message wins. A missing value comes first, even
    // before --help, and help comes before the version and before the checks on combinations, so
    // "--fit-edges --help" shows the help.
    if (!valueMissing.empty()) {
        line.mode = Mode::UsageError;
        line.error = valueMissing + " needs a value";
    } else if (help)
        line.mode = Mode::Help;
    else if (version)
        line.mode = Mode::Version;
    else if (line.fitEdges && !report) {
        line.mode = Mode::UsageError;
        line.error = "--fit-edges goes with --report";
    } else if (line.measurements && !report) {
        line.mode = Mode::UsageError;
        line.error = "--measurements goes with --report";
    } else if (report && calibrate) {
        line.mode = Mode::UsageError;
        line.error = "--report and --calibrate cannot be combined";
    } else if (calibrate) {
        // Only the mode is settled here; an empty profile, a bad grid or a bad spacing is found by
        // runCalibrate, with the same exit status 2.
        line.mode = Mode::Calibrate;
    } else if (line.cameraGiven && !report) {
        line.mode = Mode::UsageError;
        line.error = "--camera goes with --report";
    } else if (line.cameraGiven && line.camera.empty()) {
        // Reached for "--report --camera=" or an empty argument after --camera. Without this check
        // the empty name would mean the automatic choice of lens in runReport.
        line.mode = Mode::UsageError;
        line.error = "--camera needs a camera profile";
    } else if (calibrationOption) {
        // The Calibrate branch above has already been passed, so --calibrate is absent here.
        // "--report --grid 9x6 a.jpg" ends here rather than running a report that ignores the
        // grid.
        line.mode = Mode::UsageError;
        line.error = "--pattern, --grid, --spacing and --leave-out-outliers go with --calibrate";
    } else if (report && line.paths.empty()) {
        line.mode = Mode::UsageError;
        line.error = "--report needs at least one folder or photo";
    } else if (report) {
        line.mode = Mode::Report;
    } else if (line.paths.size() > 1) {
        // Main relies on this: in Window mode there is at most one path.
        line.mode = Mode::UsageError;
        line.error = "the window opens one photo or folder; --report takes several";
    }
    return line;
}

bool writeOut(const std::string& text)
{
    // False on a short write too. Standard output may be buffered, so a full disk can show only
    // when the buffer is flushed; runReport therefore checks fflush as well.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Prints the CSV report of paths to standard output, row by row as they are made, so a long
// report can be piped on at once. Needs no display: nothing here touches a window.
int runReport(const QStringList& paths, bool fitEdges, const std::string& cameraProfile, bool measurements)
{
    // The file path used below needs the QCoreApplication that runCommandLine creates before
    // calling here.
    const std::string program = QCoreApplication::applicationName().toStdString();
    // A forced profile that cannot be read stops the report before any row: every row would
    // be solved without the lens the user named.
    std::vector<std::string> profileErrors;
    LensChooser lens;
    DefaultInputErrors defaultErrors;
    try {
        // The folders' lens choices and the inputs' default errors are the window's, from its settings file.
        const std::string settings = settingsPathFor(QCoreApplication::applicationFilePath().toStdString(), userConfigFolder());
        // With a forced profile the folder of profiles is passed as empty, and without one the
        // profile name is. Problems that do not throw are collected in profileErrors.
        lens = reportLensChooser(cameraProfile.empty() ? cameraProfileFolder() : std::string(), cameraProfile,
                                 profileErrors, settings);
        defaultErrors = readDefaultInputErrors(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        return 1;
    }
    // These are warnings: the report goes on, and they do not change the exit status.
    for (const std::string& error : profileErrors)
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    const ReportPhotos list = reportPhotoList(paths);
    // Starts from the folders that could not be listed and is also set by folderFailed during the
    // run, so both kinds of failure reach the exit status.
    bool foldersFailed = !list.unreadableFolders.isEmpty();
    const auto folderFailed = [&](const std::string& folderError) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), folderError.c_str());
        foldersFailed = true;
    };
    // folderFailed refers to locals of this function, so the job must not outlive it.
    FolderReportJob job{writeOut, {}, folderFailed, {}};
    job.options.fitEdges = fitEdges;
    job.options.lens = lens;
    job.options.distanceError = defaultErrors.distanceM;
    job.options.kRelativeError = defaultErrors.kRelative;
    job.measurementRows = measurements;
    bool written = job.run(list.photos);
    // The flush stands first so that it runs even after a failed write; the rows made so far still
    // get their chance to go out.
    written = std::fflush(stdout) == 0 && written;

    // Printed after the table, so a path that does not exist does not hold up the rows of the
    // others.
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
        // Photos named directly need no search here; runCommandLine has checked their names
        // already.
        if (!QFileInfo(path).isDir())
            continue;
        for (const UnnamedPhoto& photo : unnamedPhotos(path)) {
            // Adds the slash only where it is missing, so "trip" and "trip/" both give
            // "trip/name".
            const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            std::fprintf(stderr, "mirelta: %s%s: %s\n", folder.toUtf8().constData(),
                         photo.printableName.toUtf8().constData(), photo.reason.toUtf8().constData());
            ++count;
        }
    }
    return count;
}

// Calibrates the camera from photos of a pattern and writes its profile; prints each photo's
// outcome and the overall error. Exit status 1 when no profile could be made.
int runCalibrate(const CommandLine& line)
{
    // Prints the message and hands the status back, so that each check can end the function with a
    // single return.
    const auto fail = [](const std::string& message, int status) {
        std::fprintf(stderr, "mirelta: %s\n", message.c_str());
        return status;
    };
    if (line.profile.empty())
        return fail("--calibrate needs a value", 2);
    CalibrationInput input;
    const std::optional<CalibrationPattern> pattern = calibrationPatternFromName(line.pattern);
    if (!pattern)
        return fail("--pattern must be chessboard, circles or asymmetric-circles", 2);
    input.pattern = *pattern;
    // "9x6" splits into "9" and "6". Text with no "x", or with two as in "9x6x2", does not give
    // two parts, so both flags stay false and the check below refuses it; the same goes for a
    // --grid that was not given.
    const QStringList grid = QString::fromStdString(line.grid).split(QLatin1Char('x'));
    bool columnsOk = false, rowsOk = false;
    input.columns = grid.size() == 2 ? grid[0].toInt(&columnsOk) : 0;
    input.rows = grid.size() == 2 ? grid[1].toInt(&rowsOk) : 0;
    // The 1000 in the message is written by hand and has to follow MaxCalibrationGrid.
    if (!columnsOk || !rowsOk || input.columns < 2 || input.rows < 2 || input.columns > MaxCalibrationGrid
        || input.rows > MaxCalibrationGrid)
        return fail("--grid must be COLSxROWS, two whole numbers from 2 to 1000, such as 9x6", 2);
    bool spacingOk = false;
    input.spacingCm = QString::fromStdString(line.spacing).toDouble(&spacingOk);
    // Written as !(x > 0) so that "nan" is refused too, since every comparison with it is false;
    // isfinite then refuses "inf".
    if (!spacingOk || !(input.spacingCm > 0) || !std::isfinite(input.spacingCm))
        return fail("--spacing must be a distance in centimetres above zero", 2);
    if (const std::string gridError = calibrationGridError(input.pattern, input.columns, input.rows); !gridError.empty())
        return fail("--grid: " + gridError, 2);
    for (const QByteArray& photo : line.paths)
        input.photos.push_back(photo.toStdString());
    // Before any photo is searched: a profile path that would overwrite what is not a profile
    // (a photo named first when the profile was forgotten) or that cannot be written.
    const std::string target = "the profile \"" + line.profile + "\" ";
    // Status 2 is for a name the user has to change, 1 for a folder or permission that stands in
    // the way.
    switch (checkProfileTarget(line.profile, input.photos)) {
    case ProfileTarget::Usable: break;
    case ProfileTarget::NotRegularFile: return fail(target + "is not a regular file; it is left as it is", 2);
    case ProfileTarget::NotAProfile:
        return fail(target + "exists and is not a camera profile; it is left as it is (name a new file, or remove it first)", 2);
    case ProfileTarget::AmongPhotos: return fail(target + "is one of the calibration photos; it is left as it is", 2);
    case ProfileTarget::NoFolder: return fail(target + "cannot be written: its folder does not exist", 1);
    case ProfileTarget::NotWritable: return fail(target + "cannot be written: permission denied", 1);
    }
    input.exif = sharedCameraInfo(input.photos);
    input.leaveOutOutliers = line.leaveOutOutliers;

    // Each photo as it is searched, so that a long run shows it is going.
    const auto searched = [](const PhotoCalibration& photo, int done, int total) {
        // The error is tested first, so a photo that could not be read is not reported as one
        // without the pattern.
        const char* outcome = !photo.error.empty() ? "cannot read" : photo.found ? "pattern found" : "pattern not found";
        std::fprintf(stderr, "mirelta: [%d/%d] %s: %s%s%s\n", done, total, photo.path.c_str(), outcome,
                     photo.error.empty() ? "" : ": ", photo.error.c_str());
    };
    const CalibrationResult result = calibrateCamera(input, {}, nullptr, searched);
    const double median = medianFittedRms(result);
    bool outliers = false;
    for (const PhotoCalibration& photo : result.photos) {
        if (!photo.error.empty())
            std::printf("%s: cannot read: %s\n", photo.path.c_str(), photo.error.c_str());
        else if (!photo.found)
            std::printf("%s: pattern not found\n", photo.path.c_str());
        else if (photo.leftOut)
            std::printf("%s: pattern found, error %.3f px, outlier: left out\n", photo.path.c_str(), photo.rms);
        else if (result.calibrated && photo.outlier)
            std::printf("%s: pattern found, error %.3f px, outlier (over %.0f times the median %.3f px)\n", photo.path.c_str(),
                        photo.rms, OutlierFactor, median);
        else if (result.calibrated)
            std::printf("%s: pattern found, error %.3f px\n", photo.path.c_str(), photo.rms);
        else
            std::printf("%s: pattern found\n", photo.path.c_str());
        // Photos already left out do not count, so the hint below appears only while the fit still
        // contains an outlier.
        outliers = outliers || (result.calibrated && photo.outlier && !photo.leftOut);
    }
    if (outliers)
        std::printf("outliers found: leave them out with --leave-out-outliers, or name the photos without them\n");
    // Puts the lines about the photos out before any message on standard error, which would
    // otherwise overtake them where both go to the same place and standard output is buffered.
    std::fflush(stdout);
    if (!result.calibrated)
        return fail(result.message, 1);
    try {
        writeCameraProfile(line.profile, result.profile);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }
    // Comes after the write, so a failed write does not claim that the profile was written.
    std::printf("rms %.3f px; focal length %.1f px, principal point (%.1f, %.1f); profile written to %s\n", result.rms,
                result.profile.camera.focalLength, result.profile.camera.principalX, result.profile.camera.principalY,
                line.profile.c_str());
    // A lost summary gives status 1 even though the profile has been written by now.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int runCommandLine(int argc, char** argv, const CommandLine& line)
{
    // Usage errors, help and version are answered before any Qt application exists.
    if (line.mode == Mode::UsageError) {
        std::fprintf(stderr, "mirelta: %s\n%s", line.error.c_str(), Usage);
        return 2;
    }
    if (line.mode == Mode::Help)
        return std::fputs(Usage, stdout) >= 0 && std::fputs("\n", stdout) >= 0 && std::fputs(Help, stdout) >= 0 ? 0 : 1;
    if (line.mode == Mode::Version)
        return std::printf("mirelta %s\n", MIRELTA_VERSION) > 0 ? 0 : 1;

    // Qt keeps a reference to argc, here this function's own parameter, which lives as long as
    // app. The options were parsed earlier, so what Qt removes from argv does not affect line.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRELTA_VERSION));
    if (line.mode == Mode::Calibrate)
        return runCalibrate(line);
    // A name whose bytes are not UTF-8 would turn into another name on its way into a QString.
    QStringList paths;
    bool unnamed = false;
    // A name that cannot be represented is reported and left out, and the report still runs for
    // the rest.
    for (const QByteArray& path : line.paths) {
        if (isRepresentableName(path)) {
            paths << QFile::decodeName(path);
            continue;
        }
        std::fprintf(stderr, "mirelta: %s: %s\n", printableName(path).toUtf8().constData(),
                     unrepresentableNameReason().toUtf8().constData());
        unnamed = true;
    }
    const int status = runReport(paths, line.fitEdges, line.camera, line.measurements);
    // The call stands to the left of || so that it runs even when unnamed is already true; the
    // other way round, the folders' unnamed photos would go unmentioned.
    unnamed = reportUnnamedPhotos(paths) > 0 || unnamed;
    // Turns a success into 1 when some name was left out, and keeps a failure status as it is.
    return unnamed && status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(argc, argv);
    // Has to come before QApplication, which ends the program when it finds no display.
    if (line.mode != Mode::Window)
        return runCommandLine(argc, argv, line);

    // Declared before app and window, so it is destroyed after both of them.
    StartupWarmUp warmUp;
    QApplication app(argc, argv);
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirelta.Mirelta"));
    // A widget needs a living QApplication, so window comes after app and is destroyed before it.
    TfrmMain window;
    window.setOpensInBackground(true);  // the photo decodes on a worker behind a quick stand-in
    warmUp.show(window);
    // The window is shown first and the path opened second; without a path it simply stays as it
    // starts.
    if (!line.paths.empty())
        openStartupPath(window, QFile::decodeName(line.paths.front()));
    return app.exec();
}
