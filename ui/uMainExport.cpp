#include "ui/uMain.h"

#include "files/exporttarget.h"
#include "ui/annotatedexport.h"
#include "ui/itemtools.h"
#include "ui/messagebox.h"
#include "ui/resultwords.h"

#include <cmath>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A progress window appears only for an export that takes longer than this.
constexpr int ProgressDelayMs = 300;

}  // namespace

void TfrmMain::miExportImageClick()
{
    try {
        exportAnnotatedImage();
    } catch (const std::exception& e) {
        showMessage(this, QString::fromUtf8(e.what()));
    }
}

AnnotationTexts TfrmMain::annotationTexts() const
{
    // The size in perspective with its ±, where the marks give one, and the formula's result
    // beside it, named as such; the formula's alone, named too, otherwise.
    const MeasurementDocument& doc = *document_;
    const NumberFormat& format = doc.numberFormat();
    const SizeResults plain = doc.results();
    const auto formula = [&](double cm) {
        return plain.known ? QString::fromStdString(formatCentimetres(cm, format)) : QString();
    };
    AnnotationTexts texts{formula(plain.widthCm), formula(plain.heightCm), doc.description(),
                          doc.imagePath(), edtK->text(), edtDist->text(), edtVAngle->text(), {}};
    if (const std::optional<RecordPerspective> p = doc.recordPerspective()) {
        const auto corrected = [&](double cm, double errorCm, const QString& plainText) {
            QString shown = ResultWords::sizeWithError(cm, errorCm, format);
            if (!std::isfinite(errorCm))
                shown += QStringLiteral(" (%1)").arg(ResultWords::errorUnknownCause(doc.perspective().errorUnknown));
            if (!plainText.isEmpty())
                shown += QStringLiteral(" (formula: %1)").arg(plainText);
            return shown;
        };
        texts.width = corrected(p->widthCm, p->widthErrorCm, texts.width);
        texts.height = corrected(p->heightCm, p->heightErrorCm, texts.height);
    } else if (plain.known) {
        // The formula's alone is still named as such: it is no size in perspective.
        texts.width = tr("%1 (plain formula)").arg(texts.width);
        texts.height = tr("%1 (plain formula)").arg(texts.height);
    }
    texts.items = measuringTools->drawings();
    for (ItemDrawing& item : texts.items)
        item.active = false;  // the export shows no choice of the moment
    return texts;
}

void TfrmMain::exportAnnotatedImage()
{
    if (!document_->hasPhoto()) {
        showMessage(this, QStringLiteral("No image loaded"));
        return;
    }
    const QString photoPath = document_->imagePath();
    QFileDialog dialog(this, QStringLiteral("Export Annotated Image"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("PNG Image (*.png)"), QStringLiteral("JPEG Image (*.jpg *.jpeg)")});
    dialog.setDefaultSuffix(QStringLiteral("png"));
    const QString suggested = defaultExportPath(photoPath);
    // The dialog can only start in a folder that exists; one made just for it goes again
    // when nothing was written there.
    const QString suggestedFolder = QFileInfo(suggested).path();
    const bool madeFolder = !QFileInfo::exists(suggestedFolder) && QDir().mkpath(suggestedFolder);
    const auto dropUnusedFolder = [&] {
        if (madeFolder)
            QDir().rmdir(suggestedFolder);  // only while empty
    };
    dialog.setDirectory(QFileInfo::exists(suggestedFolder) ? suggestedFolder : QFileInfo(photoPath).path());
    dialog.selectFile(QFileInfo(suggested).fileName());
    const QString path = execDialog(dialog);
    if (path.isEmpty()) {
        dropUnusedFolder();
        return;
    }
    if (exportFormatForPath(path).isEmpty()) {
        dropUnusedFolder();
        showMessage(this, QStringLiteral("Choose a file name ending in .png, .jpg or .jpeg."));
        return;
    }
    // Never over the photo, its record or a photo of the folder, as Save refuses.
    if (const ExportClash clash = exportClash(path.toStdString(), photoPath.toStdString())) {
        dropUnusedFolder();
        showMessage(this, QString::fromStdString(exportClashMessage(path.toStdString(), clash)));
        return;
    }

    // The drawing and the encoder run on a worker, so the window can show progress and
    // take the Cancel click; the worker only reads copies and the photo, which nothing
    // changes while the progress window holds the input.
    // The export draws the photo itself, never a stand-in of it.
    document_->waitForPhoto();
    if (!document_->hasPhoto())
        return;
    const QImage source = document_->photo();
    const MeasurementState marks = document_->state();
    const AnnotationTexts texts = annotationTexts();
    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> finished{false};
    ExportResult result = ExportResult::Cancelled;
    QString errorText;

    // Gone before the message that tells how the export ended: a box left behind, even
    // hidden, pops up when the timer Qt starts in its constructor fires, over that message
    // and holding the window until cancelled.
    auto progress = std::make_unique<QProgressDialog>(this);
    progress->setWindowTitle(QStringLiteral("Export Annotated Image"));
    progress->setLabelText(QStringLiteral("Writing %1...").arg(QFileInfo(path).fileName()));
    progress->setRange(0, 0);  // the encoders tell nothing of how far they are
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setWindowModality(Qt::WindowModal);
    // Shown by the tick below once the export has taken ProgressDelayMs, so a quick export
    // shows no window at all; setValue() is never called, which would start Qt's own timer.
    progress->hide();
    progress->reset();  // stops that timer of the constructor's
    connect(progress.get(), &QProgressDialog::canceled, progress.get(), [&] { cancel = true; });
    prepareExportProgress(*progress);

    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = writeAnnotatedImage(source, marks, texts, path, cancel, &written);
        } catch (const ExportError& e) {
            errorText = exportFailureText(e);
        } catch (const std::exception& e) {
            errorText = QString::fromUtf8(e.what());
        } catch (...) {
            errorText = QStringLiteral("Unable to write image \"%1\"").arg(path);
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    connect(&tick, &QTimer::timeout, progress.get(), [&] {
        if (finished || cancel)
            return;  // a finished or cancelled job's progress never shows
        if (!progress->isVisible() && clock.elapsed() >= ProgressDelayMs)
            progress->show();
        const double mb = written.load() / 1e6;
        if (mb > 0)
            progress->setLabelText(QStringLiteral("Writing %1... %2 MB").arg(QFileInfo(path).fileName()).arg(mb, 0, 'f', 1));
    });
    tick.start(100);
    if (!finished)
        loop.exec();
    worker.join();
    tick.stop();
    progress = nullptr;

    if (!errorText.isEmpty()) {
        dropUnusedFolder();
        showMessage(this, errorText);
        return;
    }
    if (result != ExportResult::Written)
        dropUnusedFolder();
    if (result == ExportResult::Written)
        showMessage(this, QStringLiteral("Saved: ") + path);
}
