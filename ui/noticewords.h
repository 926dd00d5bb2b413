#pragma once

#include "app/measurementdocument.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The words the window shows for what the document tells of the open photo and its record.
class NoticeWords {
    Q_DECLARE_TR_FUNCTIONS(NoticeWords)

public:
    // "This photo is incomplete or damaged: part of it may show as grey."; "" when it is whole.
    static QString photo(bool incomplete);
    // "The record p1.json could not be read (Permission denied); saving keeps ..."; "" for None.
    static QString record(const RecordNotice& notice);
    // "K value and distance carried over from a.png", one sentence per photo they came from,
    // joined by "; "; "" when nothing is carried.
    static QString carried(const MeasurementDocument& document);
    // "K value", "distance", "vertical angle".
    static QString inputName(MeasurementInput input);
    // "K value, distance and vertical angle", capitalised as a sentence's start.
    static QString inputList(const QStringList& names);
    // Why a photo could not be opened: the window's own words for a fault of a known kind
    // ("No decoder for this file's codec (HEVC) is installed."), else the reader's reason.
    // The words of the reader's own kinds read as plainPhotoReason() does.
    static QString openFailure(const PhotoFailure& failure, const QString& reason);
    // Every notice that applies, in that order.
    static QStringList all(const MeasurementDocument& document);
};
