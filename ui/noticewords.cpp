/*
 * Turns what the document and the photo reader report into translated sentences, keeping no state
 * of its own. For the open photo, all() collects the photo, record and carried-input notices,
 * where an empty string means there is nothing to say. The carried notice is built in steps:
 * inputName gives the words, inputList joins them and carried adds the photo's name. openFailure
 * stands apart and serves photos that did not open.
 */
#include "ui/noticewords.h"

QString NoticeWords::photo(bool incomplete)
{
    return incomplete ? tr("This photo is incomplete or damaged: part of it may show as grey.") : QString();
}

QString NoticeWords::record(const RecordNotice& notice)
{
    switch (notice.kind) {
    case RecordNotice::Kind::None:
        return {};
    case RecordNotice::Kind::PhotoNamedLikeRecord:
        return tr("The photo %1 is named like a record file: no record is read or saved for it.").arg(notice.photoName);
    case RecordNotice::Kind::ReadInPart:
        // One arg() call fills all three places in a single pass. Chained calls would also replace
        // a "%2" that is part of a file name.
        return tr("The record %1 was read only in part (%2); saving keeps its old content as %3.")
            .arg(notice.recordName, notice.reason, notice.keptAs);
    case RecordNotice::Kind::Unreadable:
        return tr("The record %1 could not be read (%2); saving keeps its old content as %3.")
            .arg(notice.recordName, notice.reason, notice.keptAs);
    case RecordNotice::Kind::SavedKeptOld:
        return tr("Saved; the record's old content is kept as %1.").arg(notice.keptAs);
    }
    return {};
}

QString NoticeWords::inputName(MeasurementInput input)
{
    switch (input) {
    case MeasurementInput::KValue: return tr("K value");
    case MeasurementInput::Distance: return tr("distance");
    case MeasurementInput::VAngle: break;
    }
    // The vertical angle leaves the switch by break, so that every path returns a name.
    return tr("vertical angle");
}

QString NoticeWords::inputList(const QStringList& names)
{
    // last() and list[0] below need at least one name.
    if (names.isEmpty())
        return {};
    // For "distance" and "vertical angle", mid() leaves "distance" before the "and", which gives
    // "Distance and vertical angle" once the first letter is raised.
    QString list = names.size() == 1 ? names.first()
                                     : tr("%1 and %2").arg(names.mid(0, names.size() - 1).join(tr(", ")), names.last());
    list[0] = list[0].toUpper();
    return list;
}

// Groups the inputs by origin: with the K value and the vertical angle from a.png and the distance
// from b.png, the result is "K value and vertical angle carried over from a.png; Distance carried
// over from b.png".
QString NoticeWords::carried(const MeasurementDocument& document)
{
    // The carried inputs by the photo they came from, in the order the photos first appear.
    QStringList origins;
    QList<QStringList> names;
    for (const MeasurementInput input : document.carriedInputs()) {
        const QString origin = document.inputSource(input).carriedFrom;
        qsizetype at = origins.indexOf(origin);
        if (at < 0) {
            at = origins.size();
            origins << origin;
            // names grows together with origins, since one index serves both.
            names.append(QStringList());
        }
        names[at] << inputName(input);
    }
    QStringList sentences;
    for (qsizetype i = 0; i < origins.size(); ++i)
        sentences << tr("%1 carried over from %2").arg(inputList(names[i]), origins[i]);
    return sentences.join(QStringLiteral("; "));
}

QStringList NoticeWords::all(const MeasurementDocument& document)
{
    QStringList lines;
    for (const QString& notice : {photo(document.photoIncomplete()), record(document.recordNotice()), carried(document)})
        if (!notice.isEmpty())
            lines << notice;
    return lines;
}

QString NoticeWords::openFailure(const PhotoFailure& failure, const QString& reason)
{
    const QString codec = QString::fromStdString(failure.codec);
    switch (failure.fault) {
    case PhotoFault::NoDecoder:
        return codec.isEmpty() ? tr("No decoder for this file's codec is installed.")
                               : tr("No decoder for this file's codec (%1) is installed.").arg(codec);
    case PhotoFault::Damaged:
        if (failure.imageData)
            return codec.isEmpty() ? tr("The image data is damaged") : tr("The %1 image data is damaged").arg(codec);
        return tr("The %1 file is damaged and cannot be decoded.").arg(codec);
    case PhotoFault::UnknownFormat:
        return tr("The file is not an image in a format Mirelta reads (JPEG, PNG, HEIC/HEIF, AVIF, WebP or TIFF)");
    case PhotoFault::TooLarge:
        // Chaining arg() does no harm here, because numbers cannot contain a place marker.
        return tr("The photo is too large to open: %1 x %2 pixels, over the limit of %3 pixels")
            .arg(failure.width)
            .arg(failure.height)
            .arg(failure.limitPixels);
    case PhotoFault::Empty:
        return tr("The file is empty");
    case PhotoFault::Incomplete:
        return tr("The file is incomplete: it ends before the image data");
    case PhotoFault::NoPlugin:
        return tr("No decoder for %1 images is installed (Qt's image format plugins)").arg(codec);
    case PhotoFault::System:
        return QString::fromStdString(failure.detail);
    case PhotoFault::Other:
        break;
    }
    // The reader's own reason is used for Other, or for a value without a case above.
    return reason;
}
