/*
 * Builds the main window's widgets at fixed pixel places under one central widget. It then sets
 * their texts and connects the window's slots by object name. The form has two drive groups, each
 * with a pattern combo box, a Blink button, an Eject button and a Power on button. The logo label
 * reads its image from LOGO_FILE, and a text box sits below the groups. setupUi creates every
 * widget before retranslateUi touches them, so retranslateUi must not run first.
 */
#include "panel/ui_mainwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QWidget>

#include "panel/logo.h"

void Ui_MainWindow::setupUi(QMainWindow* MainWindow)
{
    // A name already given to the window is kept; only an unnamed window gets "MainWindow".
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName(QString::fromUtf8("MainWindow"));
    // 610 by 356 fits the 591-wide text box at x 10 and the 121-wide logo at x 490.
    MainWindow->resize(610, 356);

    centralWidget = new QWidget(MainWindow);
    centralWidget->setObjectName(QString::fromUtf8("centralWidget"));

    // Drive 0's group sits at y 110, below drive 1's group at y 0, so drive 1 is shown on top.
    groupBox_drive0 = new QGroupBox(centralWidget);
    groupBox_drive0->setObjectName(QString::fromUtf8("groupBox_drive0"));
    groupBox_drive0->setGeometry(QRect(10, 110, 471, 111));
    pushButton_drive0 = new QPushButton(groupBox_drive0);
    pushButton_drive0->setObjectName(QString::fromUtf8("pushButton_drive0"));
    // Buttons sit at x 370 inside the 471-wide group, to the right of the 341-wide combo box that
    // ends at x 351.
    pushButton_drive0->setGeometry(QRect(370, 20, 93, 28));
    comboBox_drive0 = new QComboBox(groupBox_drive0);
    comboBox_drive0->setObjectName(QString::fromUtf8("comboBox_drive0"));
    comboBox_drive0->setGeometry(QRect(10, 20, 341, 22));
    pushButton_p0Eject = new QPushButton(groupBox_drive0);
    pushButton_p0Eject->setObjectName(QString::fromUtf8("pushButton_p0Eject"));
    pushButton_p0Eject->setGeometry(QRect(370, 70, 93, 28));
    pushButton_poweronP0 = new QPushButton(groupBox_drive0);
    pushButton_poweronP0->setObjectName(QString::fromUtf8("pushButton_poweronP0"));
    // Power on sits left of Eject on the same row, at x 260 to 353.
    pushButton_poweronP0->setGeometry(QRect(260, 70, 93, 27));

    groupBox_drive1 = new QGroupBox(centralWidget);
    groupBox_drive1->setObjectName(QString::fromUtf8("groupBox_drive1"));
    groupBox_drive1->setGeometry(QRect(10, 0, 471, 111));
    pushButton_drive1 = new QPushButton(groupBox_drive1);
    pushButton_drive1->setObjectName(QString::fromUtf8("pushButton_drive1"));
    pushButton_drive1->setGeometry(QRect(370, 20, 93, 28));
    comboBox_drive1 = new QComboBox(groupBox_drive1);
    comboBox_drive1->setObjectName(QString::fromUtf8("comboBox_drive1"));
    comboBox_drive1->setGeometry(QRect(10, 20, 341, 22));
    pushButton_p1Eject = new QPushButton(groupBox_drive1);
    pushButton_p1Eject->setObjectName(QString::fromUtf8("pushButton_p1Eject"));
    pushButton_p1Eject->setGeometry(QRect(370, 70, 93, 28));
    pushButton_poweronP1 = new QPushButton(groupBox_drive1);
    pushButton_poweronP1->setObjectName(QString::fromUtf8("pushButton_poweronP1"));
    pushButton_poweronP1->setGeometry(QRect(260, 70, 93, 27));

    label_logo = new QLabel(centralWidget);
    label_logo->setObjectName(QString::fromUtf8("label_logo"));
    label_logo->setGeometry(QRect(490, 0, 121, 71));
    label_logo->setAutoFillBackground(true);
    // If the file cannot be read, QPixmap is null and the label shows nothing.
    label_logo->setPixmap(QPixmap(QString::fromUtf8(LOGO_FILE)));

    textEdit = new QTextEdit(centralWidget);
    textEdit->setObjectName(QString::fromUtf8("textEdit"));
    // The text box starts at y 240, below drive 0's group, which ends at y 221.
    textEdit->setGeometry(QRect(10, 240, 591, 71));

    MainWindow->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(MainWindow);
    menuBar->setObjectName(QString::fromUtf8("menuBar"));
    menuBar->setGeometry(QRect(0, 0, 610, 23));
    MainWindow->setMenuBar(menuBar);

    statusBar = new QStatusBar(MainWindow);
    statusBar->setObjectName(QString::fromUtf8("statusBar"));
    MainWindow->setStatusBar(statusBar);

    // Texts are set before slots are connected, and they go through translate so a loaded
    // translator can replace them.
    retranslateUi(MainWindow);

    // Last, once every widget has its object name.
    QMetaObject::connectSlotsByName(MainWindow);
}

// Sets every visible text through QCoreApplication::translate with the context "MainWindow"; it
// needs the widgets that setupUi made.
void Ui_MainWindow::retranslateUi(QMainWindow* MainWindow)
{
    MainWindow->setWindowTitle(QCoreApplication::translate("MainWindow", "ZARN ORVANTA DUO NVMe Control", nullptr));
    groupBox_drive0->setTitle(QCoreApplication::translate("MainWindow", "Drive 0", nullptr));
    pushButton_drive0->setText(QCoreApplication::translate("MainWindow", "Blink", nullptr));
    pushButton_p0Eject->setText(QCoreApplication::translate("MainWindow", "Eject", nullptr));
    pushButton_poweronP0->setText(QCoreApplication::translate("MainWindow", "Power on", nullptr));
    groupBox_drive1->setTitle(QCoreApplication::translate("MainWindow", "Drive 1", nullptr));
    pushButton_drive1->setText(QCoreApplication::translate("MainWindow", "Blink", nullptr));
    pushButton_p1Eject->setText(QCoreApplication::translate("MainWindow", "Eject", nullptr));
    pushButton_poweronP1->setText(QCoreApplication::translate("MainWindow", "Power on", nullptr));
    // An image label has no text; this keeps the logo.
    label_logo->setText(QString());
}
