// What the panel sets up before main: the JPEG reader for the logo, then process1.
#include <QProcess>
#include <QtPlugin>

#include "panel/process1.h"

// A shared Qt loads the JPEG plug-in by itself when the logo is read; a static
// Qt has to be told about it before the window is built.
#ifdef QT_STATIC
Q_IMPORT_PLUGIN(QJpegPlugin)
#endif

QProcess* process1 = new QProcess();
