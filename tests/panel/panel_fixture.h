// Helpers for the panel's tests: windows with fake slot files, a stand-in
// command tool, a working-folder guard and a recorder of enabled changes.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <vector>

#include "panel/mainwindow.h"

class QWidget;

// Failures show texts and bytes as text, not as lists of units.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QByteArray& bytes, std::ostream* out);

// The eight drive controls, by object name, in the order the window switches them.
extern const char* const DRIVE_CONTROL_NAMES[8];

// Makes `path` hold exactly `bytes`.
void writeFile(const QString& path, const QByteArray& bytes);

// Changes the process's working folder for the life of the object.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    QString saved_;
};

// A folder with a stand-in "slotlamp": a script that notes each run's two
// arguments and prints the answer set for them. Given the real tool, it passes
// every run but the removal display (pattern h, seven seconds) on to it.
class FakeTool {
public:
    explicit FakeTool(const QString& realTool = QString());
    QString folder() const { return dir_.path(); }
    void answer(const char* NVMeDriveID, const char* LEDPattern, const QByteArray& output);
    // One "ID PATTERN" entry per run, in order.
    QStringList runs() const;

private:
    QTemporaryDir dir_;
};

// Slot files that never reach the machine: a listing handed in, writes noted and taken.
struct FakeSlotFiles {
    struct Write {
        QByteArray root;
        QByteArray path;
        QByteArray bytes;
    };
    QByteArray listing;
    int listings = 0;
    // The root the last listing was asked for under.
    QByteArray listedRoot;
    std::vector<Write> writes;
    // Runs of the fake tool noted when the listing was asked for; null when none is watched.
    const FakeTool* tool = nullptr;
    QStringList runsAtListing;
    bool listedOnProcess1 = false;

    SlotFiles seam();
};

// A window whose eject goes to `files` only.
std::unique_ptr<MainWindow> makeWindow(FakeSlotFiles& files);

QWidget* widget(MainWindow& window, const char* name);
QString logText(MainWindow& window);

// Notes every enabled change of the watched widgets.
class EnabledChanges : public QObject {
public:
    struct Change {
        QString name;
        bool enabled;
        qint64 atMsec;
    };
    EnabledChanges(MainWindow& window, const std::vector<const char*>& names);
    const std::vector<Change>& changes() const { return changes_; }
    // Milliseconds on the clock of the changes' times.
    qint64 now() const { return clock_.elapsed(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer clock_;
    std::vector<Change> changes_;
};

// Counts posted events, to tell whether a call processed events.
class PostedEvents : public QObject {
public:
    void post();
    int delivered() const { return delivered_; }

protected:
    bool event(QEvent* event) override;

private:
    int delivered_ = 0;
};

// Runs `sleep` on the shared process, so a test sees whether an action stops it.
void startSleeperOnProcess1();
void stopProcess1();

// Sets an environment variable for the life of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const QByteArray& value);
    // Unsets it for the life of the object.
    explicit EnvironmentVariable(const char* name);
    ~EnvironmentVariable();
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray saved_;
};

// Clicks a push button of the window by its object name.
void click(MainWindow& window, const char* button);
