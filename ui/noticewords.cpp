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

QString NoticeWords::carried(const MeasurementDocument& document)
{
    const MeasurementInput inputs[3] = {MeasurementInput::KValue, MeasurementInput::Distance, MeasurementInput::VAngle};
    const QString names[3] = {tr("K value"), tr("distance"), tr("vertical angle")};
    QStringList origins;
    for (const MeasurementInput input : inputs) {
        const InputSource source = document.inputSource(input);
        if (source.origin == InputOrigin::Carried && !origins.contains(source.carriedFrom))
            origins << source.carriedFrom;
    }
    QStringList sentences;
    for (const QString& origin : origins) {
        QStringList carried;
        for (int i = 0; i < 3; ++i) {
            const InputSource source = document.inputSource(inputs[i]);
            if (source.origin == InputOrigin::Carried && source.carriedFrom == origin)
                carried << names[i];
        }
        QString list = carried.size() == 1
            ? carried.first()
            : tr("%1 and %2").arg(carried.mid(0, carried.size() - 1).join(tr(", ")), carried.last());
        list[0] = list[0].toUpper();
        sentences << tr("%1 carried over from %2").arg(list, origin);
    }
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
