// What a user gets from the plainest Qt Widgets program, for bench_open's start-up figure: a
// process linking Qt Widgets alone that shows one window and prints the time from its launch
// (the parent's steady-clock reading in ms, argv[2]) to the window's first paint, and the
// window's size. argv[1]: "empty" (640 x 480), "label" (one line of text, so the fonts load),
// "WxH" (an empty window of that size) or "like:WxH" (a main window of that size holding the
// kinds and numbers of widgets our main window holds, laid out plainly, and nothing else).
#include "firstpaint.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

QSize sizeFrom(const QString& text, QSize otherwise)
{
    const QStringList size = text.split(QLatin1Char('x'));
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : otherwise;
}

// Seven menus of 29 commands, a splitter between a sunken paint area and a column of 18
// labels, 4 line edits, a check box, 2 buttons, a group box with a grid and a hidden combo
// box, in a scroll area; a status bar.
std::unique_ptr<QWidget> likeOurs(QSize size)
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("A window like ours"));
    const int perMenu[] = {6, 5, 7, 3, 4, 2, 2};
    int command = 0;
    for (int menu = 0; menu < 7; ++menu) {
        QMenu* m = window->menuBar()->addMenu(QStringLiteral("Menu &%1").arg(menu + 1));
        for (int i = 0; i < perMenu[menu]; ++i, ++command) {
            QAction* action = m->addAction(QStringLiteral("Command %1...").arg(command + 1));
            if (command < 12)
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + command)));
        }
    }
    auto* splitter = new QSplitter(Qt::Horizontal);
    auto* left = new QFrame;
    left->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QWidget);
    splitter->addWidget(left);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (int i = 0; i < 12; ++i)
        layout->addWidget(new QLabel(QStringLiteral("Label number %1:").arg(i + 1)));
    for (int i = 0; i < 4; ++i)
        layout->addWidget(new QLineEdit(QStringLiteral("%1.25").arg(i + 10)));
    layout->addWidget(new QCheckBox(QStringLiteral("A choice")));
    layout->addWidget(new QPushButton(QStringLiteral("&First")));
    layout->addWidget(new QPushButton(QStringLiteral("&Second")));
    auto* group = new QGroupBox(QStringLiteral("A group"));
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < 6; ++i)
        grid->addWidget(new QLabel(QStringLiteral("%1 cm").arg(i * 100)), i / 3, i % 3);
    auto* combo = new QComboBox;
    combo->hide();
    grid->addWidget(combo, 2, 0, 1, 3);
    layout->addWidget(group);
    layout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    splitter->addWidget(scroll);
    splitter->setStretchFactor(0, 1);
    window->setCentralWidget(splitter);
    window->statusBar()->showMessage(QStringLiteral("Ready"));
    window->resize(size);
    return window;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const double launched = std::atof(argv[2]);
    QApplication app(argc, argv);
    const QString kind = QString::fromLatin1(argv[1]);
    std::unique_ptr<QWidget> window;
    if (kind == QLatin1String("label")) {
        window = std::make_unique<QLabel>(QStringLiteral("A minimal window"));
    } else if (kind.startsWith(QLatin1String("like:"))) {
        window = likeOurs(sizeFrom(kind.mid(5), QSize(1000, 721)));
    } else {
        window = std::make_unique<QWidget>();
        window->resize(sizeFrom(kind, QSize(640, 480)));
    }
    return firstpaint::showAndReport(app, *window, launched);
}
