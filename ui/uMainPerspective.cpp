// The main window's true size in perspective (the group in pnlInfo) and its folder report
// (File > Export Folder Report...).

#include "ui/uMain.h"

#include "app/folderreportjob.h"
#include "core/impliedfocal.h"
#include "core/perspectivecheck.h"
#include "app/reportlens.h"
#include "files/cameraprofile.h"
#include "core/perspectivewarnings.h"
#include "files/paths.h"
#include "files/safewrite.h"
#include "files/settingsfile.h"
#include "ui/messagebox.h"
#include "ui/resultwords.h"

#include <QAction>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace {

// Only a suggestion: it is preselected in the save dialog, where the user may type another name.
const QString ReportFileName = QStringLiteral("measurements.csv");

// Turns the core's UTF-8 text into a QString. The size is passed along because a string_view need
// not end in a null character.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The focal length the target's corners imply, and the one the solve uses with its ±, both
// in pixels of the undistorted photo; none where no K is used or a mark has no image.
struct FocalCheck {
    ImpliedFocal implied;
    // The one the solve uses, not the implied one; above zero in each check that focalCheck
    // returns, so callers may divide by it.
    double focalLength = 0.0;
    double error = 0.0;  // two standard deviations
};

// Sets the focal length in use beside the one the corners imply. K is metres per pixel at 1 m, so
// the focal length in pixels is its reciprocal: K 0.00025 gives 4000 px. No result means there is
// nothing to compare, not that the two agree.
std::optional<FocalCheck> focalCheck(const MeasurementDocument& doc)
{
    const PlaneSolveInput in = doc.planeSolveInput(false);
    FocalCheck check;
    check.focalLength = in.target.kValue > 0 ? 1 / in.target.kValue : 0.0;
    // A lens that brings its own focal length overrides the one worked out from K.
    if (in.lens && in.lens->focalLength > 0)
        check.focalLength = in.lens->focalLength;
    // Written as a negation so that a NaN is turned away together with zero.
    if (!(check.focalLength > 0))
        return std::nullopt;
    const std::optional<ImpliedFocal> implied = impliedFocalOfTarget(in);
    if (!implied)
        return std::nullopt;
    check.implied = *implied;
    // The kRelative error of K holds for the focal length too, since one is the reciprocal of the
    // other. With kRelative 0.01 and 4000 px, two standard deviations are 80 px.
    check.error = 2 * in.inputErrors.kRelative * check.focalLength;
    return check;
}

}  // namespace

// Builds the result group and the report's menu entry. It has to run before buildLens, which
// fetches the grid back from grpPerspective and puts the lens line in its row 2, and after the
// File menu has miExportImage, the anchor for both insertions.
void TfrmMain::buildPerspective()
{
    const int margin = scaled(5);
    // The result to trust; the column's figures are the plain formula's.
    grpPerspective = new QGroupBox(tr("Result: true size in perspective"), pnlInfo);
    grpPerspective->setObjectName(QStringLiteral("grpPerspective"));
    // A layout constructed with a widget installs itself on that widget, so neither this one nor
    // the group's grid needs a setLayout call.
    auto* strip = new QGridLayout(pnlInfo);
    strip->setContentsMargins(margin, 0, margin, margin);
    strip->addWidget(grpPerspective);

    auto* grid = new QGridLayout(grpPerspective);
    grid->setContentsMargins(margin, 0, margin, 0);
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(3 * margin);
    // Makes one value label in row 0 at the given column. Plain text keeps Qt from reading a value
    // as markup, and the mouse selection lets the user copy it.
    auto label = [&](const char* name, int column) {
        auto* l = new QLabel(grpPerspective);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A narrow window clips the values rather than growing when a result appears.
        l->setMinimumWidth(1);
        grid->addWidget(l, 0, column);
        return l;
    };
    lblPerspWidth = label("lblPerspWidth", 0);
    lblPerspHeight = label("lblPerspHeight", 1);
    lblPerspSquare = label("lblPerspSquare", 2);
    lblPerspVAngle = label("lblPerspVAngle", 3);
    lblPerspHAngle = label("lblPerspHAngle", 4);
    QFont bold = lblPerspWidth->font();
    bold.setBold(true);
    lblPerspWidth->setFont(bold);
    lblPerspHeight->setFont(bold);
    // Column 5 takes the spare width, so the five values stay together on the left and the error
    // parts get what remains.
    grid->setColumnStretch(5, 1);
    lblPerspStatus = new QLabel(grpPerspective);
    lblPerspStatus->setObjectName(QStringLiteral("lblPerspStatus"));
    lblPerspStatus->setTextFormat(Qt::PlainText);
    // However long the warnings, they must not widen the window (and so move the photo); the
    // tooltip holds what does not fit.
    lblPerspStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The status spans all six columns of row 1, between the values above and the lens line below.
    grid->addWidget(lblPerspStatus, 1, 0, 1, 6);
    lblPerspParts = new QLabel(grpPerspective);
    lblPerspParts->setObjectName(QStringLiteral("lblPerspParts"));
    lblPerspParts->setTextFormat(Qt::PlainText);
    lblPerspParts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The strip's rows are taken (the lens has the last): the parts follow the angles, and
    // the tooltip holds what a narrow window clips.
    grid->addWidget(lblPerspParts, 0, 5);

    // The two exports share one group between Save JSON and Exit.
    miSepReport = miFile->insertSeparator(miExportImage);
    miSepReport->setObjectName(QStringLiteral("miSepReport"));
    miExportReport = new QAction(QStringLiteral("Export Folder &Report..."), miFile);
    miExportReport->setObjectName(QStringLiteral("miExportReport"));
    // Inserted before miExportImage like the separator was, the action lands between the two:
    // separator, report, image.
    miFile->insertAction(miExportImage, miExportReport);
    connect(miExportReport, &QAction::triggered, this, &TfrmMain::miExportReportClick);
}

// Redraws the whole group from the document's present state. Explanations and warnings collect in
// notes, in the order they are to be read, while warned decides the colour; both reach the status
// label only at the end. Each label is either set or cleared on every call, so nothing from an
// earlier photo stays behind.
void TfrmMain::showPerspective()
{
    const MeasurementDocument& doc = *document_;
    const NumberFormat& format = doc.numberFormat();
    const PerspectiveResult& result = doc.perspective();
    QStringList notes;
    const bool placed = doc.marksPlaced();
    // The first obstacle found is the only one told: without a photo, nothing is said about marks,
    // and without marks, nothing about the inputs.
    if (!doc.hasPhoto())
        notes << QStringLiteral("Open a photo to see the target's true size in perspective.");
    else if (!placed)
        notes << QStringLiteral("Place the four marks on the target's corners");
    else if (result.status == PerspectiveStatus::InputsNotPositive)
        notes << inputsMissingNote();
    else if (result.status == PerspectiveStatus::NotRectangle)
        notes << QStringLiteral("No result: the marks cannot be the corners of a rectangle in front of the "
                                "camera \u2014 check their order and positions.");

    // Set apart from notes because some notes are plain information and must not turn the line
    // red.
    bool warned = false;
    QString parts;
    QString focal;
    if (doc.hasPhoto() && placed && result.ok()) {
        const auto degrees = [&format](double value, int decimals) {
            return text(formatFixed(value, decimals, format)) + QStringLiteral("\u00B0");
        };
        const double recordVAngle = doc.vAngle();
        lblPerspWidth->setText(QStringLiteral("Width: ")
                               + ResultWords::sizeWithError(result.widthCm, result.widthErrorCm, format));
        lblPerspHeight->setText(QStringLiteral("Height: ")
                                + ResultWords::sizeWithError(result.heightCm, result.heightErrorCm, format));
        // The sizes still show when their error is unknown; the note gives the reason, and the
        // line is coloured further down.
        if (const QString unknown = ResultWords::errorUnknownNote(result.errorUnknown); !unknown.isEmpty())
            notes << unknown;
        lblPerspSquare->setText(QStringLiteral("Squareness: ") + degrees(result.squarenessDeg, 1));
        // The angle beside it is named by where it came from: no record is blamed for a typed one.
        const InputSource angleSource = doc.inputSource(MeasurementInput::VAngle);
        // The origin Own covers a number read from the photo's record as well as one typed for
        // this photo, so inputTyped has to tell the two apart.
        const bool angleFromRecord = angleSource.origin == InputOrigin::Own && !doc.inputTyped(MeasurementInput::VAngle);
        if (angleFromRecord)
            lblPerspVAngle->setText(QStringLiteral("Implied V. angle: %1 (record: %2)")
                                        .arg(degrees(result.impliedVAngleDeg, 1), degrees(recordVAngle, 2)));
        else if (angleSource.origin == InputOrigin::Carried)
            lblPerspVAngle->setText(tr("Implied V. angle: %1 (carried over: %2)")
                                        .arg(degrees(result.impliedVAngleDeg, 1), degrees(recordVAngle, 2)));
        else if (angleSource.origin == InputOrigin::Own)
            lblPerspVAngle->setText(tr("Implied V. angle: %1 (typed: %2)")
                                        .arg(degrees(result.impliedVAngleDeg, 1), degrees(recordVAngle, 2)));
        else
            lblPerspVAngle->setText(tr("Implied V. angle: %1").arg(degrees(result.impliedVAngleDeg, 1)));
        lblPerspHAngle->setText(QStringLiteral("Implied H. angle: ") + degrees(result.impliedHAngleDeg, 1));
        // Overwrites the two angle texts set just above. The sizes stay, as they do not depend on
        // the angles being known.
        if (!result.anglesKnown) {
            // The reference gives the metric, not the camera: the angles need a focal length.
            lblPerspVAngle->setText(tr("Implied V. angle: — (needs K)"));
            lblPerspHAngle->setText(tr("Implied H. angle: — (needs K)"));
        }
        const PerspectiveWarnings warnings = doc.perspectiveWarnings();
        // Squareness carries a sign, and the sentence tells only its amount: -2.3 reads as 2.3°
        // from square.
        if (warnings.has(PerspectiveWarning::NotSquare))
            notes << QStringLiteral("Warning: the corners are %1 from square \u2014 check the marks.")
                         .arg(degrees(std::fabs(result.squarenessDeg), 1));
        // The same mismatch is worded in two ways: the record is named only if the angle was read
        // from it, otherwise the V. Angle box is.
        if (warnings.has(PerspectiveWarning::VAngleMismatch) && angleFromRecord)
            notes << QStringLiteral("Warning: the implied vertical angle is %1 from the record's \u2014 check "
                                    "the marks and the angle.")
                         .arg(degrees(vAngleGapDeg(result, recordVAngle), 1));
        else if (warnings.has(PerspectiveWarning::VAngleMismatch))
            notes << tr("Warning: the implied vertical angle is %1 from the one in the V. Angle box \u2014 check "
                        "the marks and the angle.")
                         .arg(degrees(vAngleGapDeg(result, recordVAngle), 1));
        if (warnings.has(PerspectiveWarning::ErrorUnderstated))
            notes << QStringLiteral("Warning: the target spans too few pixels to judge its perspective; the "
                                    "\u00B1 understates the error.");
        if (warnings.has(PerspectiveWarning::MarksOutsidePhoto))
            notes << tr("Warning: a mark lies outside the photo, where nothing shows the corner \u2014 the size "
                        "is a guess there.");
        if (warnings.has(PerspectiveWarning::MarksMirrored))
            notes << tr("Warning: the marks run counter-clockwise, so width and height may be swapped \u2014 "
                        "number them clockwise from the top-left corner.");
        // An assignment, not an addition: the reference and K checks below may still raise the
        // flag, so they have to come after it.
        warned = warnings.any() || result.errorUnknown != ErrorUnknown::None;
        // Where the bold result on the right lies outside the size in perspective, say so.
        const SizeResults plain = doc.results();
        if (plain.known) {
            // Compares one side by both methods and adds a note only if formulaDeparture returns a
            // departure. The note leaves warned alone, so by itself it does not colour the line.
            const auto compare = [&](const char* side, double formulaCm, double perspectiveCm, double errorCm) {
                if (const std::optional<double> departure = formulaDeparture(formulaCm, perspectiveCm, errorCm))
                    notes << text(formulaDepartureText(side, *departure, format));
            };
            compare("width", plain.widthCm, result.widthCm, result.widthErrorCm);
            compare("height", plain.heightCm, result.heightCm, result.heightErrorCm);
        }
        if (doc.fittedViewLimits())
            notes << text(MsgFittedViewLimits);
        if (const QString reference = referenceNote(); !reference.isEmpty()) {
            notes << reference;
            const ReferenceAgreement a = doc.referenceCheck().agreement;
            // A reference that disagrees or looks swapped counts as a warning; with another
            // agreement its note stays in the normal colour.
            warned = warned || a == ReferenceAgreement::Disagrees || a == ReferenceAgreement::Swapped;
        }
        parts = errorPartsText(result);
        // Two conditions: the check could be made at all, and the corners really imply a focal
        // length. Failing either, focal stays empty and the label is hidden below.
        if (const std::optional<FocalCheck> check = focalCheck(doc); check && check->implied.implied()) {
            // Shown as K, as the record keeps it: K = 1 / f, its ± e / f².
            const double impliedK = 1 / check->implied.focalLength;
            // The error of a reciprocal is the error divided by the square of the value: 4000 ± 80
            // px becomes K 0.00025 ± 0.000005.
            const double impliedError = check->implied.error / (check->implied.focalLength * check->implied.focalLength);
            const double usedK = 1 / check->focalLength;
            const double usedError = check->error / (check->focalLength * check->focalLength);
            // Enough decimals to show the first digit of the implied error: for 0.000005 the
            // logarithm is about -5.3, which rounds up to 6 decimals, so K reads 0.000250. The
            // floor of 1e-12 keeps the logarithm finite for a zero error, and the clamp keeps an
            // error above 1 from asking for negative decimals.
            const int decimals = std::clamp(int(std::ceil(-std::log10(std::max(impliedError, 1e-12)))), 0, 12);
            const auto number = [&](double k) { return text(formatFixed(k, decimals, format)); };
            QString source;
            switch (doc.lens().kSource) {
            case KSource::Exif: source = tr("Exif"); break;
            case KSource::Profile: source = tr("profile"); break;
            case KSource::Record:
            case KSource::None: source = tr("record"); break;
            }
            focal = tr("Implied K: %1 \u00B1 %2 (%3: %4)").arg(number(impliedK), number(impliedError), source, number(usedK));
            // Judged on the focal lengths in pixels, not on the rounded K values shown, so the
            // rounding cannot change the verdict.
            if (focalLengthsDisagree(check->implied.focalLength, check->implied.error, check->focalLength, check->error)) {
                notes << tr("Warning: the target's corners imply K %1 \u00B1 %2, beyond the %3's %4 \u00B1 %5 \u2014 "
                            "check K and the marks.")
                             .arg(number(impliedK), number(impliedError), source, number(usedK), number(usedError));
                warned = true;
            }
        }
    } else {
        // Only the five values need clearing here: parts and focal are still empty and clear their
        // labels below.
        for (QLabel* l : {lblPerspWidth, lblPerspHeight, lblPerspSquare, lblPerspVAngle, lblPerspHAngle})
            l->clear();
    }
    lblPerspParts->setText(parts);
    lblPerspParts->setToolTip(parts);
    // The label is made in buildLens, after this group, so a call that comes earlier has to pass
    // it by.
    if (lblPerspFocal) {
        lblPerspFocal->setText(focal);
        lblPerspFocal->setToolTip(focal.isEmpty() ? QString()
                                                  : tr("The K that the marked corners imply, as a rectangle seen obliquely, "
                                                       "beside the K the size is solved with"));
        // Empty, it gives its half of the row to the lens's line, which may be long.
        lblPerspFocal->setVisible(!focal.isEmpty());
    }
    // One line for the strip, one note per line for the tooltip, where a text cut short by the
    // window can be read whole.
    lblPerspStatus->setText(notes.join(QStringLiteral("  ")));
    lblPerspStatus->setToolTip(notes.join(QLatin1Char('\n')));
    // The words carry the warning; the colour only draws the eye to it.
    const QString sheet = warned ? QStringLiteral("color: #B00000;") : QString();
    // Setting a style sheet makes Qt restyle the widget even if the text is the same, so it is set
    // only on a change.
    if (lblPerspStatus->styleSheet() != sheet)
        lblPerspStatus->setStyleSheet(sheet);
}

// Chooses the sentence for a solve refused because K or distance is not above zero. With no
// record, K 0.00025 and distance 0, the K test passes and the user is asked for the distance
// alone.
QString TfrmMain::inputsMissingNote() const
{
    const MeasurementDocument& doc = *document_;
    // Asks for the K that the perspective solve uses, which need not be the one in the box. The
    // negated comparison counts a NaN as missing.
    const bool kMissing = !(doc.perspectiveKValue() > 0);
    const bool distanceMissing = !(doc.distance() > 0);
    const bool typed = doc.inputTyped(MeasurementInput::KValue) || doc.inputTyped(MeasurementInput::Distance);
    // Only a record can be blamed for its own numbers; a photo without one needs them typed.
    if (doc.hasRecord() && !typed)
        return tr("No result: the record's K value and distance must both be above zero. Type them in the boxes "
                  "on the right.");
    if (kMissing && distanceMissing)
        return tr("No result: this photo has no record to give its K value and distance. Type them in the boxes "
                  "on the right.");
    if (distanceMissing)
        return tr("No result: type the camera distance in metres in its box on the right.");
    // The distance is present by now, so K is what remains to ask for.
    return tr("No result: type the K value in its box on the right.");
}

// Builds the line that splits each side's ± into its causes, then names the photos that carried
// numbers came from. It is empty if neither side has a finite error and no carried number was
// used.
QString TfrmMain::errorPartsText(const PerspectiveResult& result) const
{
    const MeasurementDocument& doc = *document_;
    const NumberFormat& format = doc.numberFormat();
    // "Width ± 0.31 cm: distance 0.27, marks 0.12, K 0.10", the largest part first.
    const auto side = [&](const QString& name, double total, const ErrorParts& p) {
        // An unknown error arrives as a value that is not finite; the side is then left out rather
        // than shown with a meaningless split.
        if (!std::isfinite(total))
            return QString();
        // A digit more than the sizes' own ±, so that the smaller parts still show.
        const int decimals = errorDecimals(total) + 1;
        const auto number = [&](double cm) { return text(formatFixed(cm, decimals, format)); };
        std::vector<std::pair<double, QString>> pieces{
            {p.distance, tr("distance")}, {p.marks, tr("marks")}, {p.k, tr("K")}, {p.angle, tr("angle")},
            {p.reference, tr("reference")}};
        // Stable, so equal parts keep the order in which they are listed above, and the line does
        // not reshuffle between two calls with the same numbers.
        std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList shown;
        for (const auto& [cm, word] : pieces)
            if (cm > 0)
                shown << tr("%1 %2").arg(word, number(cm));
        return tr("%1 \u00B1 %2 cm: %3").arg(name, number(total), shown.join(tr(", ")));
    };
    QStringList sentences;
    for (const QString& s : {side(tr("Width"), result.widthErrorCm, result.widthParts),
                             side(tr("height"), result.heightErrorCm, result.heightParts)})
        if (!s.isEmpty())
            sentences << s;
    QString line = sentences.join(tr("; "));
    if (doc.perspectiveUsesCarriedInputs()) {
        QStringList from;
        // K and distance often come from the same photo; its name is then given once.
        for (const MeasurementInput input : doc.carriedInputs())
            if (!from.contains(doc.inputSource(input).carriedFrom))
                from << doc.inputSource(input).carriedFrom;
        // The full stop joins this to the error parts, and is dropped when there are none before
        // it.
        line += (line.isEmpty() ? QString() : tr(". ")) + tr("Made with numbers carried over from %1.").arg(from.join(tr(", ")));
    }
    return line;
}

// Does nothing here. It is called once the progress dialog is set up and before the first photo is
// read.
void TfrmMain::prepareExportProgress(QProgressDialog&)
{
}

// Collects the report for the folder's photos in csv, in memory; writing the file is left to the
// caller. False means that csv may hold only part of the report and must not be saved.
bool TfrmMain::composeFolderReport(const QString& folder, std::string& csv)
{
    QStringList missing;
    const QStringList photos = reportPhotoPaths({folder}, missing);
    const int count = int(photos.size());
    QProgressDialog progress(QStringLiteral("Reading the records of %1 photos...").arg(count),
                             QStringLiteral("Cancel"), 0, count, this);
    progress.setWindowTitle(QStringLiteral("Export Folder Report"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // By default the dialog resets and hides itself once the value reaches the maximum; here it
    // stays until the function returns and destroys it.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    prepareExportProgress(progress);

    // The job appends piece by piece, so text left from an earlier use would end up in front of
    // the report.
    csv.clear();
    // Each photo's lens as the command line's report chooses it; a profile that cannot be read
    // is left out here as there.
    std::vector<std::string> profileErrors;
    // The same errors as the window counts.
    const DefaultInputErrors defaults = readDefaultInputErrors(settingsPath_);
    // The callbacks hold references to csv and progress, which is sound because the job runs and
    // ends within this function.
    const FolderReportJob job{
        [&csv](const std::string& text) {
            csv += text;
            return true;
        },
        [&progress](int done) {
            // The order matters: for a window-modal dialog setValue also processes events, so a
            // click on Cancel is already known when wasCanceled is asked.
            progress.setValue(done);
            return !progress.wasCanceled();
        },
        {},
        ReportOptions{false, {}, reportLensChooser(cameraProfileFolder(), {}, profileErrors, settingsPath_),
                      defaults.distanceM, defaults.kRelative}};
    return job.run(photos);
}

// Asks for the folder only when no photo is open, then for the target file, and only then reads
// the records. Giving up at any of these steps ends quietly, and exceptions from them end in the
// message below.
void TfrmMain::miExportReportClick()
{
    try {
        const QString folder = document_->hasPhoto()
            ? QString::fromStdString(folderOfPath(document_->state().imagePath))
            : chooseDataFolder();
        if (folder.isEmpty())
            return;
        // Has to come before the first use of SaveReportDlg, which is among the dialogs it
        // provides.
        buildDialogs();
        SaveReportDlg->setDirectory(folder);
        SaveReportDlg->selectFile(ReportFileName);
        const QString target = execDialog(*SaveReportDlg);
        if (target.isEmpty())
            return;
        std::string csv;
        // The report is complete before the target is touched, so cancelling leaves a file already
        // there as it was.
        if (!composeFolderReport(folder, csv))
            return;  // cancelled: nothing written
        // Written whole to a temporary file and renamed: a failure leaves no partial report.
        replaceFileContents(target.toStdString(), csv);
        showMessage(this, QStringLiteral("Saved: ") + target);
    } catch (const std::exception& e) {
        showMessage(this, QString::fromUtf8(e.what()));
    }
}
