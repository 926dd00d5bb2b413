/*
 * Text goes to the installed sink if there is one, otherwise to a modal box; the sink is one slot
 * shared by the whole process.
 */
#include "ui/messagebox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

MessageSink& sink()
{
    // Built on first use, so it exists whenever a caller first sets or reads it.
    static MessageSink instance;
    return instance;
}

// The executable's file name without its extension.
QString applicationName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace

void setMessageSink(MessageSink newSink)
{
    sink() = std::move(newSink);
}

void showMessage(QWidget* parent, const QString& text, MessageKind kind)
{
    if (sink()) {
        sink()(text, kind);
        return;
    }
    QMessageBox box(kind == MessageKind::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    exactWindowTitle(applicationName()), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString exactWindowTitle(QString text)
{
    // For example, "a[*].jpg" becomes "a[*][*].jpg", which Qt displays as "a[*].jpg".
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
