#include "cmain_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStatusBar>
#include <utility>

#include "about_box.h"
#include "close_sequence.h"
#include "cmonitor_doc.h"
#include "cmonitor_view.h"
#include "panel_images.h"
#include "shell_commands.h"
#include "shell_texts.h"
#include "tray_tooltip.h"

namespace sentrim::app {

namespace {

constexpr int kCreationWidth = 700;
constexpr int kCreationHeight = 500;

struct SamplingItem {
    const char* text;
    int command;
};
constexpr std::array<SamplingItem, 4> kSamplingItems = {{
    {"1 Sec.", kCommandSampling1s},
    {"5 Sec.", kCommandSampling5s},
    {"60 Sec.", kCommandSampling60s},
    {"300 Sec.", kCommandSampling300s},
}};

// The key-lock panes of the status bar, in their order from the message pane on, with room
// beside their texts and between the last one and the window's edge.
constexpr std::array<const char*, 3> kKeyPanes = {"CAP", "NUM", "SCRL"};
constexpr int kKeyPaneTextMargin = 3;
constexpr int kStatusBarRightMargin = 3;

// The main window's title; a remote board's adds the board's name.
QString mainWindowTitle(const std::optional<BoardAddress>& remoteBoard) {
    QString title = QString::fromLatin1(kMainWindowTitle);
    if (remoteBoard) {
        title += QStringLiteral("  ") + QString::fromStdString(remoteBoard->name());
    }
    return title;
}

WorkerStatus workerStatusOf(CMonitorView::WorkerState state) {
    switch (state) {
        case CMonitorView::WorkerState::kRunning:
            return WorkerStatus::kRunning;
        case CMonitorView::WorkerState::kEnded:
            return WorkerStatus::kEnded;
        case CMonitorView::WorkerState::kUnknown:
            break;
    }
    return WorkerStatus::kUnknown;
}

}  // namespace

CMainFrame::CMainFrame(MainFrameOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    // Title bar, system menu, minimize and close; no maximize button. The size is fixed below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(kCreationWidth, kCreationHeight);

    if (!options_.prompt) {
        options_.prompt = messageBoxPrompt(this);
    }
    document_ = new CMonitorDoc(this);
    view_ = new CMonitorView(this);
    view_->setMessagePrompt(options_.prompt);
    if (options_.remoteBoard) {
        view_->setRemoteBoard(*options_.remoteBoard);
    }
    setCentralWidget(view_);
    createMenus();
    createStatusBar();
    trayToolTip_ = trayToolTipTitle(boardName());
    trayMenu_ = new QMenu(this);
    trayMenu_->addAction(hideAction_);
    trayMenu_->addAction(showAction_);
    trayMenu_->addAction(exitAction_);
    if (options_.notificationArea) {
        createTrayIcon();
    }
    setWindowTitle(mainWindowTitle(options_.remoteBoard));

    closeSequence_ = new CloseSequence(
        CloseSteps{
            .removeTrayIcon =
                [this] {
                    delete trayIcon_;
                    trayIcon_ = nullptr;
                },
            .setStopEvent = [this] { view_->setStopEvent(); },
            .resetThermalFlag = [this] { view_->resetThermalFlag(); },
            .workerStatus = [this] { return workerStatusOf(view_->workerState()); },
            .releaseEvents = [this] { view_->releaseEvents(); },
            .showError =
                [this] {
                    options_.prompt(MessageRequest{
                        .text = QString::fromLatin1(kCloseErrorMessage),
                        .icon = QMessageBox::Warning,
                        .buttons = QMessageBox::Ok,
                        .defaultButton = QMessageBox::Ok,
                    });
                },
        },
        this);
    connect(view_, &CMonitorView::workerEnded, closeSequence_, &CloseSequence::workerEnded);
    connect(view_, &CMonitorView::cycleCompleted, this, &CMainFrame::updateTrayToolTip);
    if (view_->remote()) {
        showBoardStatus(view_->boardStatus());
        connect(view_, &CMonitorView::boardStatusChanged, this, &CMainFrame::showBoardStatus);
    }

    // The form has a fixed size: the window shrinks around it and cannot be resized.
    layout()->activate();
    setFixedSize(sizeHint());
    view_->initialUpdate(samplingActions_);
}

CMainFrame::~CMainFrame() {
    // The view may dispatch events while its worker stops; nothing it delivers may reach this
    // window once it is going away.
    CMonitorView* view = std::exchange(view_, nullptr);
    disconnect(view, nullptr, this, nullptr);
    delete view;
}

bool CMainFrame::closing() const {
    return closeSequence_->begun();
}

QAction* CMainFrame::addCommand(const QString& text, int command) {
    auto* action = new QAction(text, this);
    action->setData(command);
    return action;
}

void CMainFrame::createMenus() {
    menuBar()->setNativeMenuBar(false);  // part of the fixed-size window on every desktop

    hideAction_ = addCommand(QStringLiteral("&Hide"), kCommandHide);
    showAction_ = addCommand(QStringLiteral("&Show"), kCommandShow);
    exitAction_ = addCommand(QStringLiteral("&Exit"), kCommandExit);
    connect(hideAction_, &QAction::triggered, this, &CMainFrame::hideWindow);
    connect(showAction_, &QAction::triggered, this, &CMainFrame::showWindow);
    connect(exitAction_, &QAction::triggered, this, &CMainFrame::requestClose);

    QMenu* program = menuBar()->addMenu(QStringLiteral("&Program"));
    program->addAction(hideAction_);
    program->addAction(exitAction_);

    QMenu* sampling = menuBar()->addMenu(QStringLiteral("&Sampling"));
    for (size_t position = 0; position < kSamplingItems.size(); ++position) {
        QAction* action = addCommand(QString::fromLatin1(kSamplingItems[position].text),
                                     kSamplingItems[position].command);
        action->setCheckable(true);
        // The view keeps the check marks: it sets the chosen item and clears the others.
        connect(action, &QAction::triggered, this,
                [this, position] { view_->onSamplingCommand(static_cast<int>(position)); });
        sampling->addAction(action);
        samplingActions_[position] = action;
    }

    QAction* about = addCommand(QStringLiteral("&About"), kCommandAbout);
    connect(about, &QAction::triggered, this, &CMainFrame::showAboutBox);
    menuBar()->addAction(about);
}

void CMainFrame::createStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);  // the window has a fixed size
    bar->setContentsMargins(0, 0, kStatusBarRightMargin, 0);
    setStatusBar(bar);
    // The message pane shows "Ready" whenever no temporary message covers it.
    auto* message = new QLabel(QStringLiteral("Ready"), bar);
    message->setObjectName(QStringLiteral("messagePane"));
    bar->addWidget(message, 1);
    // The key-lock states cannot be read portably, so these panes never claim one: they are
    // shown greyed out, as a lock that is off would be.
    for (const char* key : kKeyPanes) {
        auto* pane = new QLabel(QString::fromLatin1(key), bar);
        pane->setObjectName(QStringLiteral("pane") + QString::fromLatin1(key));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setEnabled(false);
        pane->setMinimumWidth(pane->sizeHint().width() + 2 * kKeyPaneTextMargin);
        bar->addPermanentWidget(pane);
    }
}

void CMainFrame::createTrayIcon() {
    trayIcon_ = new QSystemTrayIcon(programIcon(), this);
    trayIcon_->setToolTip(trayToolTip_);
    trayIcon_->setContextMenu(trayMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &CMainFrame::onTrayActivated);
    trayIcon_->show();
}

void CMainFrame::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    // The context menu comes up by itself on a right click; of the rest, only a double click
    // does anything.
    if (reason == QSystemTrayIcon::DoubleClick) {
        showNormalFromTray();
    }
}

void CMainFrame::hideWindow() {
    if (options_.notificationArea) {
        hide();
    } else {
        showMinimized();  // without a tray icon, a hidden window could never come back
    }
}

void CMainFrame::showWindow() {
    show();
    raise();
    activateWindow();
}

void CMainFrame::showNormalFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::requestClose() {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainFrame::showAboutBox() {
    AboutBox box(this);
    box.exec();
}

void CMainFrame::updateTrayToolTip() {
    if (view_ == nullptr) {
        return;
    }
    trayToolTip_ = app::trayToolTip(view_->processorText(), view_->mainBoardText(), boardName());
    if (trayIcon_ != nullptr) {
        trayIcon_->setToolTip(trayToolTip_);
    }
}

std::string CMainFrame::boardName() const {
    return options_.remoteBoard ? options_.remoteBoard->name() : std::string();
}

void CMainFrame::showBoardStatus(const QString& status) {
    if (auto* pane = statusBar()->findChild<QLabel*>(QStringLiteral("messagePane"))) {
        pane->setText(status);
    }
}

bool CMainFrame::bringForward() {
    if (closing() || !isVisible()) {
        return false;
    }
    raise();
    activateWindow();
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (view_ == nullptr || !closeSequence_->run()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closeSequenceFinished();
}

}  // namespace sentrim::app
