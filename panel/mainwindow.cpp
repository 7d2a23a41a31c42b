#include "panel/mainwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>

#include <chrono>
#include <thread>

#include "panel/logo.h"
#include "panel/process1.h"
#include "panel/ui_mainwindow.h"

namespace {

const char GROUP_STYLE_SHEET[] =
    "QGroupBox{border:2px solid gray;border-radius:5px;margin-top: 1ex;} "
    "QGroupBox::title{subcontrol-origin: margin;subcontrol-position:top left;padding:0 3px;}";

const char* const PATTERN_ITEMS[] = {
    "a: Turn green and red LEDs off to indicate idle",
    "b: Blink red LED in 4Hz to indicate drive identify / locate",
    "c: Blink red LED in 1Hz to indicate rebuild",
    "d: Blink red and green in 2Hz (amber) to indicate power transiton",
    "e: Turn on red LED to indicate drive fail",
    "f: Turn on green LED to indicate save to remove drive",
    "g: hot insertion LED Blink",
    "h: hot removal LED Blink",
};

// Long enough for the window to repaint the disabled controls before a tool
// run blocks it.
constexpr int REPAINT_WAIT_MSEC = 100;
// The longest single pass of event processing inside a wait.
constexpr int EVENT_PASS_MSEC = 100;

void fillPatternList(QComboBox* list)
{
    for (const char* item : PATTERN_ITEMS)
        list->addItem(QString::fromUtf8(item));
    list->setCurrentIndex(0);
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow), slotFiles(realSlotFiles())
{
    ui->setupUi(this);
    ui->groupBox_drive0->setStyleSheet(QString::fromUtf8(GROUP_STYLE_SHEET));
    ui->groupBox_drive1->setStyleSheet(QString::fromUtf8(GROUP_STYLE_SHEET));
    showAllButton();
    fillPatternList(ui->comboBox_drive0);
    fillPatternList(ui->comboBox_drive1);
    ui->label_logo->setPixmap(QPixmap(QString::fromUtf8(LOGO_FILE)));
    ui->label_logo->show();
}

MainWindow::~MainWindow()
{
    // Ends a child still running on the shared process.
    process1->close();
    process1->kill();
    delete ui;
}

void MainWindow::setSlotFiles(SlotFiles files)
{
    slotFiles = std::move(files);
}

void MainWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

std::array<QWidget*, 8> MainWindow::driveControls() const
{
    return {ui->pushButton_drive0,  ui->pushButton_drive1,  ui->comboBox_drive0,      ui->comboBox_drive1,
            ui->pushButton_p0Eject, ui->pushButton_p1Eject, ui->pushButton_poweronP0, ui->pushButton_poweronP1};
}

void MainWindow::hideAllButton()
{
    for (QWidget* control : driveControls())
        control->setEnabled(false);
    delay_msec(REPAINT_WAIT_MSEC);
}

void MainWindow::showAllButton()
{
    for (QWidget* control : driveControls())
        control->setEnabled(true);
}

void MainWindow::delay_msec(int delaySec)
{
    // A monotonic clock: midnight and changes of the time of day do not end the wait early or late.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < delaySec) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, EVENT_PASS_MSEC);
        // processEvents returns at once when nothing is pending; do not spin on the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
