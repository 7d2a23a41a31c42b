// The panel's one window: two drive groups, their actions and the log.
#pragma once

#include <QMainWindow>

#include <array>

#include "panel/slot_files.h"

class QComboBox;
class QEvent;
class QWidget;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where Eject lists the hot-plug slots and writes the power file; the real files by default.
    void setSlotFiles(SlotFiles files);

private slots:
    void on_pushButton_poweronP0_clicked();
    void on_pushButton_poweronP1_clicked();
    void changeEvent(QEvent* e) override;
    void on_pushButton_p1Eject_clicked();
    void on_pushButton_p0Eject_clicked();
    void delay_msec(int delaySec);
    void on_pushButton_drive1_clicked();
    void on_pushButton_drive0_clicked();
    int driverSupportChecked();
    void hideAllButton();
    void showAllButton();

private:
    // The eight controls that every action disables while it runs.
    std::array<QWidget*, 8> driveControls() const;
    void powerOn(const char* NVMeDriveID);
    void blink(const char* NVMeDriveID, const QComboBox* patterns);
    void eject(int drive);

    Ui_MainWindow* ui;
    SlotFiles slotFiles;
};
