// The main window's form, written by hand: fifteen widgets at fixed places,
// created in member order, connected to the window's slots by object name.
#pragma once

class QComboBox;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QWidget;

class Ui_MainWindow {
public:
    // The window owns the widgets; these pointers do not.
    QWidget* centralWidget;
    QGroupBox* groupBox_drive0;
    QPushButton* pushButton_drive0;
    QComboBox* comboBox_drive0;
    QPushButton* pushButton_p0Eject;
    QPushButton* pushButton_poweronP0;
    QGroupBox* groupBox_drive1;
    QPushButton* pushButton_drive1;
    QComboBox* comboBox_drive1;
    QPushButton* pushButton_p1Eject;
    QPushButton* pushButton_poweronP1;
    QLabel* label_logo;
    QTextEdit* textEdit;
    QMenuBar* menuBar;
    QStatusBar* statusBar;

    void setupUi(QMainWindow* MainWindow);
    void retranslateUi(QMainWindow* MainWindow);
};
