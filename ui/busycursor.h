#pragma once

#include <QGuiApplication>

// Shows the busy cursor for as long as it lives, so that a long synchronous step (decoding
// a large photo) does not look like a hung window.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
