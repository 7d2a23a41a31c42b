// The panel's shared child process, on which Power on and Blink run the tool.
#pragma once

class QProcess;

// Created before main; the window's destructor closes and kills it, main frees it.
extern QProcess* process1;
