// How the panel runs the command tool: "./slotlamp" from its working folder,
// two one-character arguments, waited for without a time limit.
#pragma once

#include <QByteArray>

class QProcess;

constexpr const char TOOL_PROGRAM[] = "./slotlamp";
constexpr const char PROBE_ANSWER[] = "55";

// Starts the tool on `process` and waits for its end. A tool that cannot be
// started shows only as an empty output.
void runTool(QProcess& process, const char* NVMeDriveID, const char* LEDPattern);

// Whether the output of "slotlamp z z" begins with the tool's answer.
bool probeAnswered(const QByteArray& output);

// The pattern letter for an item of a drive's pattern list; "a" for no item.
const char* patternForIndex(int index);
