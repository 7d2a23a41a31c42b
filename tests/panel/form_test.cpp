// The window as it stands after construction: the form's widgets, the pattern
// lists, the group frames, the logo, the meta-object and a language change.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "panel/process1.h"
#include "panel/ui_mainwindow.h"
#include "tests/panel/panel_fixture.h"

namespace {

// The expected state of one widget right after construction. Each row is matched to the widget
// that `widget()` finds by the row's object name.
struct FormWidget {
    const char* name;
    const char* className;
    const char* parent; // object name; "MainWindow" for the window
    QRect geometry;     // null: placed by the window
    const char* text;   // title or button text; null: none
};

// In the order of creation.
const FormWidget FORM[] = {
    {"centralWidget", "QWidget", "MainWindow", {}, nullptr},
    {"groupBox_drive0", "QGroupBox", "centralWidget", {10, 110, 471, 111}, "Drive 0"},
    {"pushButton_drive0", "QPushButton", "groupBox_drive0", {370, 20, 93, 28}, "Blink"},
    {"comboBox_drive0", "QComboBox", "groupBox_drive0", {10, 20, 341, 22}, nullptr},
    {"pushButton_p0Eject", "QPushButton", "groupBox_drive0", {370, 70, 93, 28}, "Eject"},
    {"pushButton_poweronP0", "QPushButton", "groupBox_drive0", {260, 70, 93, 27}, "Power on"},
    {"groupBox_drive1", "QGroupBox", "centralWidget", {10, 0, 471, 111}, "Drive 1"},
    {"pushButton_drive1", "QPushButton", "groupBox_drive1", {370, 20, 93, 28}, "Blink"},
    {"comboBox_drive1", "QComboBox", "groupBox_drive1", {10, 20, 341, 22}, nullptr},
    {"pushButton_p1Eject", "QPushButton", "groupBox_drive1", {370, 70, 93, 28}, "Eject"},
    {"pushButton_poweronP1", "QPushButton", "groupBox_drive1", {260, 70, 93, 27}, "Power on"},
    {"label_logo", "QLabel", "centralWidget", {490, 0, 121, 71}, nullptr},
    {"textEdit", "QTextEdit", "centralWidget", {10, 240, 591, 71}, nullptr},
    {"menuBar", "QMenuBar", "MainWindow", {0, 0, 610, 23}, nullptr},
    {"statusBar", "QStatusBar", "MainWindow", {}, nullptr},
};

// The eight entries each pattern list must hold, in this order. They are compared as exact
// strings, so a change to an item's text in the window must be made here too.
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

// The two literals join with one space between the rules. The two group boxes' style sheets must
// equal this text exactly.
const char GROUP_STYLE_SHEET[] = "QGroupBox{border:2px solid gray;border-radius:5px;margin-top: 1ex;} "
                                 "QGroupBox::title{subcontrol-origin: margin;subcontrol-position:top left;"
                                 "padding:0 3px;}";

// Groups are checked by title and buttons by text. Any other widget, such as a combo box, label or
// text edit, gives an empty string, which matches a row whose text is null.
QString textOf(QWidget* w)
{
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return QString();
}

// Assumes `list` is a QComboBox; a null cast would fail on the first call. Beyond collecting the
// texts, it checks that every item is plain text, with no icon and no data.
std::vector<QString> itemsOf(QWidget* list)
{
    auto* combo = qobject_cast<QComboBox*>(list);
    std::vector<QString> items;
    for (int i = 0; i < combo->count(); ++i) {
        EXPECT_TRUE(combo->itemIcon(i).isNull());
        EXPECT_FALSE(combo->itemData(i).isValid());
        items.push_back(combo->itemText(i));
    }
    return items;
}

// A linear search over FORM. It filters the focus chain, so widgets in the chain that are not
// named in FORM are skipped, whatever made them.
bool isFormName(const QString& name)
{
    for (const FormWidget& f : FORM)
        if (name == QLatin1String(f.name))
            return true;
    return false;
}

// The window is built from the test's working folder, which holds the logo.
class PanelForm : public testing::Test {
protected:
    // Declared before `window`, so it is built first and, since members are destroyed in reverse
    // order, it outlives the window that uses it.
    FakeSlotFiles files;
    std::unique_ptr<MainWindow> window = makeWindow(files);
};

TEST_F(PanelForm, WidgetsHaveTheirClassParentGeometryAndText)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZARN ORVANTA DUO NVMe Control"));
    EXPECT_EQ(window->size(), QSize(610, 356));
    // The window itself carries no style sheet; only the two groups do, as a later test checks.
    EXPECT_TRUE(window->styleSheet().isEmpty());

    for (const FormWidget& f : FORM) {
        SCOPED_TRACE(f.name);
        QWidget* w = widget(*window, f.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), f.className);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(f.parent));
        // A null geometry is not compared: centralWidget and statusBar are positioned by
        // QMainWindow, not by the form.
        if (!f.geometry.isNull()) {
            EXPECT_EQ(w->geometry(), f.geometry);
        }
        EXPECT_EQ(textOf(w), f.text ? QString::fromUtf8(f.text) : QString());
        // After construction every form widget is enabled, including Eject and Power on.
        EXPECT_TRUE(w->isEnabled());
    }
    EXPECT_EQ(window->centralWidget(), widget(*window, "centralWidget"));
    EXPECT_EQ(window->menuBar(), widget(*window, "menuBar"));
    EXPECT_EQ(window->statusBar(), widget(*window, "statusBar"));
    EXPECT_TRUE(window->menuBar()->actions().isEmpty());
    EXPECT_TRUE(logText(*window).isEmpty());
    EXPECT_FALSE(qobject_cast<QTextEdit*>(widget(*window, "textEdit"))->isReadOnly());
    auto* logo = qobject_cast<QLabel*>(widget(*window, "label_logo"));
    EXPECT_TRUE(logo->text().isEmpty());
    EXPECT_TRUE(logo->autoFillBackground());
    // No layout anywhere inside the central widget.
    EXPECT_EQ(window->centralWidget()->layout(), nullptr);
    EXPECT_EQ(widget(*window, "groupBox_drive0")->layout(), nullptr);
}

TEST_F(PanelForm, WidgetsAreCreatedInMemberOrder)
{
    // Without a set tab order, the focus chain is the order of creation.
    std::vector<QString> chain;
    // The walk starts after the window and stops when the chain comes back to it. It would not end
    // if the window were not part of its own chain.
    for (QWidget* w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain())
        if (isFormName(w->objectName()))
            chain.push_back(w->objectName());
    std::vector<QString> expected;
    for (const FormWidget& f : FORM)
        expected.push_back(QString::fromUtf8(f.name));
    EXPECT_EQ(chain, expected);

    std::vector<QString> inGroup;
    // children() keeps insertion order. The group must hold exactly these four children, so any
    // further child object of the group fails the comparison.
    for (QObject* child : widget(*window, "groupBox_drive0")->children())
        inGroup.push_back(child->objectName());
    EXPECT_EQ(inGroup, (std::vector<QString>{"pushButton_drive0", "comboBox_drive0", "pushButton_p0Eject",
                                             "pushButton_poweronP0"}));
}

// With no layout, widening the window changes only the central widget's size. Every widget inside
// it keeps the geometry listed in FORM.
TEST_F(PanelForm, ResizingMovesNoWidgetInsideTheCentralWidget)
{
    window->show();
    window->resize(900, 600);
    // Lets the pending resize and show events be handled before any geometry is read.
    QCoreApplication::processEvents();
    for (const FormWidget& f : FORM)
        if (QLatin1String(f.parent) != QLatin1String("MainWindow")) {
            EXPECT_EQ(widget(*window, f.name)->geometry(), f.geometry) << f.name;
        }
    EXPECT_EQ(window->centralWidget()->width(), 900);
}

TEST_F(PanelForm, BothPatternListsHoldTheEightItemsWithTheFirstCurrent)
{
    const std::vector<QString> expected(std::begin(PATTERN_ITEMS), std::end(PATTERN_ITEMS));
    for (const char* name : {"comboBox_drive0", "comboBox_drive1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(itemsOf(widget(*window, name)), expected);
        EXPECT_EQ(qobject_cast<QComboBox*>(widget(*window, name))->currentIndex(), 0);
    }
}

TEST_F(PanelForm, OnlyTheTwoGroupsCarryTheGroupStyleSheet)
{
    int styled = 0;
    // findChildren searches recursively, so every descendant other than the two groups must have
    // an empty style sheet, including widgets the form did not name.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName() == QLatin1String("groupBox_drive0") ||
            w->objectName() == QLatin1String("groupBox_drive1")) {
            EXPECT_EQ(w->styleSheet(), QLatin1String(GROUP_STYLE_SHEET));
            ++styled;
        } else {
            EXPECT_TRUE(w->styleSheet().isEmpty()) << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(styled, 2);
}

TEST_F(PanelForm, MetaObjectListsTheElevenPrivateSlotsInOrder)
{
    const QMetaObject& meta = MainWindow::staticMetaObject;
    EXPECT_STREQ(meta.className(), "MainWindow");
    EXPECT_EQ(meta.superClass(), &QMainWindow::staticMetaObject);
    const char* const signatures[] = {
        "on_pushButton_poweronP0_clicked()",
        "on_pushButton_poweronP1_clicked()",
        "changeEvent(QEvent*)",
        "on_pushButton_p1Eject_clicked()",
        "on_pushButton_p0Eject_clicked()",
        "delay_msec(int)",
        "on_pushButton_drive1_clicked()",
        "on_pushButton_drive0_clicked()",
        "driverSupportChecked()",
        "hideAllButton()",
        "showAllButton()",
    };
    // Subtracting methodOffset leaves only the methods MainWindow declares, not those inherited
    // from QMainWindow. Both the count and the order of the eleven are fixed.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 11);
    for (int i = 0; i < 11; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        EXPECT_EQ(method.methodSignature(), QByteArray(signatures[i]));
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot) << signatures[i];
        EXPECT_EQ(method.access(), QMetaMethod::Private) << signatures[i];
        // Index 8 is driverSupportChecked(), the only slot here that returns int; all the others
        // return void.
        EXPECT_EQ(method.returnType(), i == 8 ? QMetaType::Int : QMetaType::Void) << signatures[i];
    }
    // Each count equal to its offset means MainWindow declares no properties, enumerators or class
    // info of its own.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    EXPECT_EQ(meta.enumeratorCount(), meta.enumeratorOffset());
    EXPECT_EQ(meta.classInfoCount(), meta.classInfoOffset());
    EXPECT_EQ(meta.constructorCount(), 0);
    EXPECT_EQ(window->qt_metacast("MainWindow"), window.get());
    EXPECT_EQ(window->metaObject(), &meta);
}

TEST_F(PanelForm, JpegIsReadableAndTheLogoIsShown)
{
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("jpeg"));
    // The logo is read by a relative path from the test's working folder. Its 121 by 71 size
    // matches the label's geometry in FORM.
    QImageReader reader(QStringLiteral("zarn_logo.jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(121, 71));
    const QPixmap shown = qobject_cast<QLabel*>(widget(*window, "label_logo"))->pixmap();
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(121, 71));
}

TEST_F(PanelForm, LanguageChangeSetsTheTextsAgainAndKeepsListsAndLog)
{
    auto* list0 = qobject_cast<QComboBox*>(widget(*window, "comboBox_drive0"));
    auto* list1 = qobject_cast<QComboBox*>(widget(*window, "comboBox_drive1"));
    // Non-default indices and log lines are set first, so that a retranslation that rebuilt the
    // lists or cleared the log would show.
    list0->setCurrentIndex(5);
    list1->setCurrentIndex(2);
    auto* log = qobject_cast<QTextEdit*>(widget(*window, "textEdit"));
    log->append(QStringLiteral("*Eject NVMe Port0"));
    log->append(QStringLiteral("*Done."));
    // A button text and the title are changed so that the language change visibly sets them back.
    qobject_cast<QAbstractButton*>(widget(*window, "pushButton_p1Eject"))->setText(QStringLiteral("changed"));
    window->setWindowTitle(QStringLiteral("changed"));

    // Sent synchronously, so the retranslation has run by the time sendEvent returns.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window.get(), &change);

    EXPECT_EQ(qobject_cast<QAbstractButton*>(widget(*window, "pushButton_p1Eject"))->text(), QStringLiteral("Eject"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZARN ORVANTA DUO NVMe Control"));
    const std::vector<QString> expected(std::begin(PATTERN_ITEMS), std::end(PATTERN_ITEMS));
    EXPECT_EQ(itemsOf(list0), expected);
    EXPECT_EQ(itemsOf(list1), expected);
    EXPECT_EQ(list0->currentIndex(), 5);
    EXPECT_EQ(list1->currentIndex(), 2);
    EXPECT_EQ(logText(*window), QStringLiteral("*Eject NVMe Port0\n*Done."));
    EXPECT_FALSE(qobject_cast<QLabel*>(widget(*window, "label_logo"))->pixmap().isNull());
}

// This builds the form onto a bare QMainWindow, with no MainWindow logic involved. setupUi must
// not replace an object name the window already has.
TEST(PanelFormAlone, WindowKeepsAnObjectNameItAlreadyHas)
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("kept"));
    Ui_MainWindow ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), QStringLiteral("kept"));

    // Each member points at the widget of its own name.
    const std::vector<QWidget*> members = {
        ui.centralWidget,        ui.groupBox_drive0, ui.pushButton_drive0, ui.comboBox_drive0, ui.pushButton_p0Eject,
        ui.pushButton_poweronP0, ui.groupBox_drive1, ui.pushButton_drive1, ui.comboBox_drive1, ui.pushButton_p1Eject,
        ui.pushButton_poweronP1, ui.label_logo,      ui.textEdit,          ui.menuBar,         ui.statusBar,
    };
    // The member list follows the row order of FORM, so each member is compared with the row at
    // the same index.
    ASSERT_EQ(members.size(), std::size(FORM));
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(members[i]->objectName(), QLatin1String(FORM[i].name));
    // The form adds no items; the window does.
    EXPECT_EQ(ui.comboBox_drive0->count(), 0);
}

// In an empty working folder the logo file is absent. The label then shows no pixmap, the log
// stays empty and the lists are still filled.
TEST(PanelFormAlone, WithoutTheLogoTheLogoAreaIsBlankAndNothingIsSaid)
{
    QTemporaryDir empty;
    WorkingFolder inside(empty.path());
    FakeSlotFiles files;
    auto window = makeWindow(files);
    EXPECT_TRUE(qobject_cast<QLabel*>(widget(*window, "label_logo"))->pixmap().isNull());
    EXPECT_TRUE(logText(*window).isEmpty());
    EXPECT_EQ(qobject_cast<QComboBox*>(widget(*window, "comboBox_drive1"))->count(), 8);
}

// A child started on the shared process1 must be ended when the window is destroyed. This differs
// from an Eject, which leaves that process running.
TEST(PanelFormAlone, DestroyingTheWindowEndsAChildOnTheSharedProcess)
{
    FakeSlotFiles files;
    auto window = makeWindow(files);
    startSleeperOnProcess1();
    window.reset();
    EXPECT_EQ(process1->state(), QProcess::NotRunning);
}

} // namespace
