// Runs the real slotpanel on an X display (xvfb-run gives the test one) from
// its output folder, finds its window by title, takes a screenshot with
// ImageMagick's import and looks for the logo where the form puts it; then
// closes the window as a window manager would and expects a clean exit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/sim_tree.h"

// Last: Xlib defines plain words such as None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const char TITLE[] = "ZARN ORVANTA DUO NVMe Control";
constexpr int WAIT_MSEC = 20000;

struct DisplayCloser {
    void operator()(Display* d) const { (void)XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

std::string windowName(Display* display, Window window)
{
    XTextProperty property{};
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    if (!XGetTextProperty(display, window, &property, netName) || !property.value) {
        if (!XGetWMName(display, window, &property) || !property.value)
            return {};
    }
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    (void)XFree(property.value);
    return name;
}

// The viewable top-level window with the panel's title, or 0.
Window findPanelWindow(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            windowName(display, children[i]) == TITLE)
            found = children[i];
    }
    if (children)
        (void)XFree(children);
    return found;
}

void askToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    (void)XSendEvent(display, window, False, NoEventMask, &event);
    (void)XFlush(display);
}

QImage screenshot(Window window, const QString& file)
{
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QString::number(window), QStringLiteral("png:") + file});
    if (!import.waitForFinished(WAIT_MSEC) || import.exitCode() != 0)
        return {};
    return QImage(file);
}

bool isLogoOrange(QRgb p)
{
    return qRed(p) > 190 && qGreen(p) > 60 && qGreen(p) < 140 && qBlue(p) < 80;
}

// Orange pixels inside and outside the logo's place, x 490 to 610 at the top.
struct LogoCount {
    int inside = 0;
    int outside = 0;
};
LogoCount countLogo(const QImage& image)
{
    LogoCount count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isLogoOrange(image.pixel(x, y)))
                ++(x >= 490 && y < 100 ? count.inside : count.outside);
    return count;
}

TEST(PanelWindow, MapsWithItsTitleAndShowsTheLogo)
{
    const DisplayHandle display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display) << "no X display; run under xvfb-run";

    // Nothing is clicked, but should anything run the tool it meets a simulated card.
    simcard::SimTree tree;
    tree.addSwitch();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("PLXPCI_SYSFS_ROOT"), QString::fromStdString(tree.root()));

    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.setWorkingDirectory(QStringLiteral(PANEL_BIN_DIR));
    panel.setProcessChannelMode(QProcess::ForwardedChannels);
    panel.start(QStringLiteral(PANEL_BIN_DIR "/slotpanel"), {});
    ASSERT_TRUE(panel.waitForStarted(WAIT_MSEC));

    QElapsedTimer clock;
    clock.start();
    Window window = 0;
    while (!window && clock.elapsed() < WAIT_MSEC && panel.state() == QProcess::Running) {
        window = findPanelWindow(display.get());
        if (!window)
            QThread::msleep(50);
    }
    ASSERT_NE(window, 0u) << "no viewable window titled \"" << TITLE << "\"";

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display.get(), window, &attributes));
    EXPECT_EQ(attributes.width, 610);
    EXPECT_EQ(attributes.height, 356);

    // The window paints a moment after it maps.
    const QString shotFile = QStringLiteral(PANEL_SHOT_FILE);
    QImage shot;
    LogoCount logo;
    while (clock.elapsed() < WAIT_MSEC) {
        shot = screenshot(window, shotFile);
        logo = countLogo(shot);
        if (logo.inside > 3000)
            break;
        QThread::msleep(100);
    }
    ASSERT_FALSE(shot.isNull()) << "import made no screenshot";
    EXPECT_EQ(shot.size(), QSize(610, 356));
    EXPECT_GT(logo.inside, 3000); // most of the 120 x 71 logo is orange
    EXPECT_LT(logo.outside, 50);
    // Not blank elsewhere either: the group frames and the texts are drawn.
    int dark = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 480; ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 500);

    askToClose(display.get(), window);
    ASSERT_TRUE(panel.waitForFinished(WAIT_MSEC));
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel.exitCode(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
