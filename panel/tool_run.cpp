/*
 * Runs the tool, checks its probe answer, and maps a list item to a pattern letter.
 */
#include "panel/tool_run.h"

#include <QProcess>
#include <QString>
#include <QStringList>

void runTool(QProcess& process, const char* NVMeDriveID, const char* LEDPattern)
{
    process.start(QString::fromUtf8(TOOL_PROGRAM), {QString::fromUtf8(NVMeDriveID), QString::fromUtf8(LEDPattern)},
                  QIODevice::ReadWrite);
    (void)process.waitForFinished(-1);
}

bool probeAnswered(const QByteArray& output)
{
    // Only the first two bytes count, so "55\n" and "55 anything" both answer.
    return output.size() >= 2 && output[0] == PROBE_ANSWER[0] && output[1] == PROBE_ANSWER[1];
}

const char* patternForIndex(int index)
{
    static const char* const letters[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // An out-of-range index, such as -1 from a combo box with no current item, falls back to "a";
    // index 3 gives "d".
    if (index < 0 || index >= 8)
        return letters[0];
    return letters[index];
}
