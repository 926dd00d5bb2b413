/*
 * Supplies the translated words for the caption and comment of an exported image and hands them to
 * the overloads that take an AnnotationWords argument. The three forwarding functions add
 * annotationWords() to their arguments and return what those overloads return. The text for a
 * failed export is put together here too, from the error's kind, path and detail.
 */
#include "ui/annotatedexport.h"

#include <QCoreApplication>

namespace {

class AnnotatedExport {
    Q_DECLARE_TR_FUNCTIONS(AnnotatedExport)

public:
    static QString word(CaptionWord word, const QString& value)
    {
        // There is no default case: a value outside the enumerators listed falls through to the
        // return below and appears without a label.
        switch (word) {
        case CaptionWord::Taken: return tr("taken %1").arg(value);
        case CaptionWord::FileDated: return tr("file dated %1").arg(value);
        case CaptionWord::KValue: return tr("K %1").arg(value);
        case CaptionWord::Distance: return tr("distance %1 m").arg(value);
        case CaptionWord::VAngle: return tr("vertical angle %1\u00B0").arg(value);
        case CaptionWord::Width: return tr("Width: %1").arg(value);
        case CaptionWord::Height: return tr("Height: %1").arg(value);
        case CaptionWord::Description: return tr("Description: %1").arg(value);
        }
        return value;
    }
};

}  // namespace

AnnotationWords annotationWords()
{
    // word() is static, so this is a plain function pointer that needs no object.
    return &AnnotatedExport::word;
}

QString exportCaption(const AnnotationTexts& texts)
{
    return exportCaption(texts, annotationWords());
}

QImage annotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts)
{
    return annotatedImage(photo, state, texts, annotationWords());
}

ExportResult writeAnnotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                                 const QString& path, const std::atomic<bool>& cancel,
                                 std::atomic<std::int64_t>* bytesWritten)
{
    return writeAnnotatedImage(photo, state, texts, annotationWords(), path, cancel, bytesWritten);
}

QString exportFailureText(const ExportError& error)
{
    QString reason;
    switch (error.failure()) {
    case ExportFailure::WrongName:
        // The context string has to equal the class name given to Q_DECLARE_TR_FUNCTIONS, or these
        // texts would land in a translation context of their own.
        reason = QCoreApplication::translate("AnnotatedExport", "the name must end in .png, .jpg or .jpeg");
        break;
    case ExportFailure::NoImage:
        reason = QCoreApplication::translate("AnnotatedExport", "no image loaded");
        break;
    case ExportFailure::NoMemory:
        reason = QCoreApplication::translate("AnnotatedExport", "not enough memory");
        break;
    case ExportFailure::System:
        // The detail is shown as it comes, without translation.
        reason = error.detail();
        break;
    }
    // Both values go into one arg() call, so a "%2" inside the path is not taken for the place of
    // the reason.
    return QCoreApplication::translate("AnnotatedExport", "Unable to write image \"%1\": %2").arg(error.path(), reason);
}
