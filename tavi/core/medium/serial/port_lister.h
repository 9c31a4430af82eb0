// Runs the outside port lister and refills the process-wide serial port list.
#pragma once
#include <vector>

#include "tavi/core/medium/serial/port_list.h"

namespace tavi::medium {

// Starts "<folder>\qumbra.exe" 1 (folder: the one given, else the library's
// own; the path quoted, never looked up in the current folder or on the
// search path, no handles inherited), waits up to waitMs for its named event
// "qumbraevent", then reads "qumbra.sav" from the settings folder.
// Returns 0 (also when the lister wrote no file: the list is then empty),
// -3 when it cannot be started, -4 when it does not signal in time, -5/-6
// for a bad file. The list is empty on every failure.
int EnumSerialPorts(std::vector<SSerInfo> &list, int readFlag = 1, const char *listerFolder = nullptr,
                    unsigned waitMs = kPortListerWaitMs);

// The process-wide list: refilled by RefreshSerialPorts, read by the others
// (under one lock, so readers never see it half-filled).
int RefreshSerialPorts(const char *listerFolder = nullptr, unsigned waitMs = kPortListerWaitMs);
std::vector<SSerInfo> SerialPortsSnapshot();
// Index of the COM number in the process-wide list, or -1.
int FindSerialPort(int32_t comNumber);
// True when the list marks the COM number as a USB adapter.
bool IsUsbSerialPort(int32_t comNumber);

}  // namespace tavi::medium
