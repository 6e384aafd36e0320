// SPDX-License-Identifier: MIT
#pragma once
#include <QString>

#include <functional>

// Shows a message box with a text as stored ("\r" line breaks).
using MessageHook = std::function<void(const QString&)>;
