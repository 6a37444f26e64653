// The main window: the sensor panel form as its client, the menu bar, the status bar, the tray
// icon with its menu, hiding and showing, the About box and the close sequence.
#pragma once

#include <optional>

#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>
#include <array>

#include "message_prompt.h"
#include "remote_board_link.h"

class QAction;
class QCloseEvent;
class QMenu;

namespace sentrim::app {

class CloseSequence;
class CMonitorDoc;
class CMonitorView;

struct MainFrameOptions {
    // Whether the desktop has a notification area. Without one there is no tray icon, and
    // "&Hide" minimizes the window instead, so that it can still be reached.
    bool notificationArea = QSystemTrayIcon::isSystemTrayAvailable();
    // Shows the program's message boxes, the window's and the form's; empty for modal boxes
    // over the window. Tests replace it so that nothing waits on a modal box.
    MessagePrompt prompt;
    // The remote board the window shows, through its monitoring server; none: the local board.
    std::optional<BoardAddress> remoteBoard;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    // Creates the window with its parts, then starts the form view (and with it the sampling
    // worker) and fixes the window to the form's size. The window is not shown yet.
    explicit CMainFrame(MainFrameOptions options = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CMonitorView* view() const { return view_; }
    CMonitorDoc* document() const { return document_; }
    // The tray icon's menu; it exists also when there is no notification area.
    QMenu* trayMenu() const { return trayMenu_; }
    // Null without a notification area and once the close sequence has begun.
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    // The tray icon's tooltip, kept also when there is no icon to show it.
    const QString& trayToolTip() const { return trayToolTip_; }
    // Whether the close sequence has begun.
    bool closing() const;

  public slots:
    void hideWindow();
    void showWindow();
    // Shows the window in its normal state (a minimized one is restored) and activates it.
    void showNormalFromTray();
    // Posts a close request, which runs the close sequence once it is dispatched.
    void requestClose();
    void showAboutBox();
    // Rebuilds the tooltip from the panel's current processor and main-board texts.
    void updateTrayToolTip();
    // A remote board's link: what it does, in the status bar's message pane.
    void showBoardStatus(const QString& status);
    // A second start asked for the window: a shown window is raised and activated, a hidden one
    // stays hidden. True when the window was brought forward.
    bool bringForward();

  signals:
    // The close sequence has run; the window is closing and the program may end.
    void closeSequenceFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The remote board's "host:port"; empty for the local board.
    std::string boardName() const;
    QAction* addCommand(const QString& text, int command);
    void createMenus();
    void createStatusBar();
    void createTrayIcon();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);

    MainFrameOptions options_;
    CMonitorDoc* document_ = nullptr;
    CMonitorView* view_ = nullptr;
    QAction* hideAction_ = nullptr;
    QAction* showAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    std::array<QAction*, 4> samplingActions_{};
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QString trayToolTip_;
    CloseSequence* closeSequence_ = nullptr;
};

}  // namespace sentrim::app
