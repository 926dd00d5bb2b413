/*
 * Turns the outcome of an edge fit into one translated phrase. The first failed side is reported
 * with its reason; a corner whose sides do not meet is looked at only when no side failed.
 */
#include "ui/edgefitwords.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("EdgeFit", text); }

QString reason(EdgeFitStatus status)
{
    switch (status) {
    case EdgeFitStatus::Ok:
        return {};
    case EdgeFitStatus::TooLittleContrast:
        return tr("too little contrast");
    case EdgeFitStatus::TooFewKept:
        return tr("too few samples kept");
    case EdgeFitStatus::Ambiguous:
        return tr("two edges of similar strength");
    case EdgeFitStatus::NoEdge:
        return tr("no edge in the search band");
    case EdgeFitStatus::NotStraight:
        return tr("side not straight");
    case EdgeFitStatus::LeavesPhoto:
        return tr("side leaves the photo");
    }
    return {};
}

}  // namespace

QString edgeFitFailureWords(const EdgeFitResult& fit)
{
    const int side = fit.firstFailedSide();
    // A side is named by the two marks it joins, counted from 1. Index 3 gives 3 + 1 = 4 and (3 +
    // 1) % 4 + 1 = 1, so it reads "side 4–1".
    if (side >= 0)
        return tr("side %1\u2013%2: %3")
            .arg(side + 1)
            .arg((side + 1) % 4 + 1)
            .arg(reason(fit.sides[std::size_t(side)].status));
    const int corner = fit.firstUnplacedCorner();
    if (corner >= 0)
        return tr("mark %1: its sides do not meet near it").arg(corner + 1);
    return {};
}
