// SPDX-License-Identifier: MIT
#pragma once
#include <functional>
#include <string>

// Shows a message box with a text as stored ("\r" line breaks), UTF-8.
using MessageHook = std::function<void(const std::string&)>;
