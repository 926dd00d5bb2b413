#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class MessageKind {
    Plain,        // the main window's messages: no icon
    Information,  // the image browser's one message
};

// Shows text in a modal box captioned with the application's name, with a single OK button,
// and returns when it is closed. The text is shown as written, never as markup: it often
// holds file names, and "<b>c.jpg" is a name.
void showMessage(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Plain);

// Lets tests capture messages instead of showing modal boxes. An empty sink restores the boxes.
using MessageSink = std::function<void(const QString& text, MessageKind kind)>;
void setMessageSink(MessageSink sink);

// text made into a window title that shows it exactly: Qt takes "[*]" in a title for the place
// of its unsaved-changes marker and hides it, unless it is doubled.
QString exactWindowTitle(QString text);
