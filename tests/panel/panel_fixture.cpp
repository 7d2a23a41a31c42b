#include "tests/panel/panel_fixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include "panel/process1.h"

const char* const DRIVE_CONTROL_NAMES[8] = {
    "pushButton_drive0",  "pushButton_drive1",  "comboBox_drive0",      "comboBox_drive1",
    "pushButton_p0Eject", "pushButton_p1Eject", "pushButton_poweronP0", "pushButton_poweronP1",
};

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Bytes from space to tilde print as they are, a newline as \n, and every other byte as \x plus
// two hex digits; for example "a\tb" prints as "a\x09b".
void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"';
    for (const char c : bytes) {
        if (c == '\n')
            *out << "\\n";
        else if (c >= ' ' && c <= '~')
            *out << c;
        else
            *out << "\\x" << QByteArray(1, c).toHex().constData();
    }
    *out << '"';
}

// Saves the current folder before changing it. If the change fails, the test is marked failed but
// keeps running in the old folder, and the destructor restores the saved folder either way.
WorkingFolder::WorkingFolder(const QString& folder) : saved_(QDir::currentPath())
{
    if (!QDir::setCurrent(folder))
        ADD_FAILURE() << "cannot enter " << folder.toStdString();
}

WorkingFolder::~WorkingFolder()
{
    (void)QDir::setCurrent(saved_);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An ASSERT in a void helper returns only from writeFile, so the calling test carries on after
    // a failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

FakeTool::FakeTool(const QString& realTool)
{
    const QString script = dir_.filePath(QStringLiteral("slotlamp"));
    QByteArray passOn;
    // With a real tool, any run whose second argument is not h execs it. Only pattern h reaches
    // the fake answer, but each run is logged before that choice.
    if (!realTool.isEmpty())
        passOn = "[ \"$2\" = h ] || exec '" + QFile::encodeName(realTool) + "' \"$1\" \"$2\"\n";
    // The script uses runs.log and its answer files relative to its working folder, so runs() and
    // answer() see them only when the script runs with this folder current.
    writeFile(script, "#!/bin/sh\n"
                      "printf '%s %s\\n' \"$1\" \"$2\" >> runs.log\n" +
                          passOn + "if [ -f \"answer-$1-$2\" ]; then cat \"answer-$1-$2\"; fi\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FakeTool::answer(const char* NVMeDriveID, const char* LEDPattern, const QByteArray& output)
{
    writeFile(dir_.filePath(QStringLiteral("answer-%1-%2").arg(QLatin1String(NVMeDriveID), QLatin1String(LEDPattern))),
              output);
}

// A missing log means no runs yet and gives an empty list. SkipEmptyParts drops the empty entry
// after the final newline.
QStringList FakeTool::runs() const
{
    QFile file(dir_.filePath(QStringLiteral("runs.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

SlotFiles FakeSlotFiles::seam()
{
    return SlotFiles{
        [this](QProcess& process, const QByteArray& root) {
            ++listings;
            listedRoot = root;
            // Records whether the window listed on the shared process1 rather than on some other
            // process.
            listedOnProcess1 = &process == process1;
            if (tool)
                runsAtListing = tool->runs();
            return listing;
        },
        [this](const QByteArray& root, const QByteArray& path, const QByteArray& bytes) {
            writes.push_back({root, path, bytes});
            // Every write is reported as succeeding.
            return SlotWrite{true, {}};
        },
    };
}

std::unique_ptr<MainWindow> makeWindow(FakeSlotFiles& files)
{
    auto window = std::make_unique<MainWindow>();
    window->setSlotFiles(files.seam());
    return window;
}

QWidget* widget(MainWindow& window, const char* name)
{
    QWidget* found = window.findChild<QWidget*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString logText(MainWindow& window)
{
    return window.findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText();
}

EnabledChanges::EnabledChanges(MainWindow& window, const std::vector<const char*>& names)
{
    clock_.start();
    for (const char* name : names)
        widget(window, name)->installEventFilter(this);
}

bool EnabledChanges::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        changes_.push_back({watched->objectName(), static_cast<QWidget*>(watched)->isEnabled(), clock_.elapsed()});
    // Returning false lets the watched widget still handle the event.
    return false;
}

void PostedEvents::post()
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

bool PostedEvents::event(QEvent* event)
{
    // Only User events are counted and consumed; all other events go to QObject.
    if (event->type() == QEvent::User) {
        ++delivered_;
        return true;
    }
    return QObject::event(event);
}

void startSleeperOnProcess1()
{
    process1->start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(process1->waitForStarted(5000));
}

void stopProcess1()
{
    process1->kill();
    (void)process1->waitForFinished(5000);
}

// had_ tells an unset variable from one set to empty, so the destructor restores the exact earlier
// state.
EnvironmentVariable::EnvironmentVariable(const char* name, const QByteArray& value)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
{
    qputenv(name, value);
}

EnvironmentVariable::EnvironmentVariable(const char* name)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
{
    qunsetenv(name);
}

EnvironmentVariable::~EnvironmentVariable()
{
    if (had_)
        qputenv(name_, saved_);
    else
        qunsetenv(name_);
}

void click(MainWindow& window, const char* button)
{
    auto* b = qobject_cast<QAbstractButton*>(widget(window, button));
    // qobject_cast gives null for a widget that is not a button; the ASSERT returns only from
    // click.
    ASSERT_NE(b, nullptr) << button;
    b->click();
}
