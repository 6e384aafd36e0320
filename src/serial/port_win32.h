// SPDX-License-Identifier: MIT
#pragma once
// The Win32 serial port, with the system calls it makes gathered in one
// table: the program uses the system's own, tests put fakes in their place
// where a pseudo-terminal cannot show the effect (modem lines, break).
#include <windows.h>
#include <winioctl.h>

#include <memory>

#include "serial/port.h"

// The driver's report of its own DTR and RTS levels (from the serial
// driver interface, whose full header does not build in user programs).
#ifndef IOCTL_SERIAL_GET_DTRRTS
#define IOCTL_SERIAL_GET_DTRRTS CTL_CODE(FILE_DEVICE_SERIAL_PORT, 30, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define SERIAL_DTR_STATE 0x00000001
#define SERIAL_RTS_STATE 0x00000002
#endif

struct CommApi {
  decltype(&::CreateFileA) CreateFileA = ::CreateFileA;
  decltype(&::SetupComm) SetupComm = ::SetupComm;
  decltype(&::SetCommState) SetCommState = ::SetCommState;
  decltype(&::SetCommTimeouts) SetCommTimeouts = ::SetCommTimeouts;
  decltype(&::ClearCommError) ClearCommError = ::ClearCommError;
  decltype(&::ReadFile) ReadFile = ::ReadFile;
  decltype(&::WriteFile) WriteFile = ::WriteFile;
  decltype(&::EscapeCommFunction) EscapeCommFunction = ::EscapeCommFunction;
  decltype(&::GetCommModemStatus) GetCommModemStatus = ::GetCommModemStatus;
  decltype(&::DeviceIoControl) DeviceIoControl = ::DeviceIoControl;
  decltype(&::SetCommBreak) SetCommBreak = ::SetCommBreak;
  decltype(&::ClearCommBreak) ClearCommBreak = ::ClearCommBreak;
  decltype(&::PurgeComm) PurgeComm = ::PurgeComm;
  decltype(&::CloseHandle) CloseHandle = ::CloseHandle;
};

std::unique_ptr<SerialPort> MakeWin32SerialPort(const CommApi& api = CommApi());

// The device-control block for the line settings: binary mode, parity not
// checked, and every flow control and line control off, each field set
// explicitly (a block read from the device would carry over XON/XOFF).
DCB LineBlock(const PortSettings& s);
