#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class MessageKind {
    Plain,        // the main window's messages: no icon
    Information,  // the image browser's one message
};

// Shows text in a modal box captioned with the application's name, with a single OK button,
// and returns when it is closed.
void showMessage(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Plain);

// Lets tests capture messages instead of showing modal boxes. An empty sink restores the boxes.
using MessageSink = std::function<void(const QString& text, MessageKind kind)>;
void setMessageSink(MessageSink sink);
