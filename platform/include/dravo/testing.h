// Switches for tests of code that drives the environment: error
// descriptions off, another reported version or none, and operations that
// fail on purpose. They hold for the whole process until reset().
#pragma once

#include <cstdint>
#include <string>

#include "dravo/com.h"

namespace Dravo {
namespace Testing {

// Off: failing calls leave no error description (GetErrorInfo answers
// S_FALSE) and objects answer S_FALSE to InterfaceSupportsErrorInfo.
void setErrorInfo(bool enabled);
// The version IQarnVersionInfo::get_Version answers.
void setVersion(int32_t version);
// Off: a project has no IQarnVersionInfo (E_NOINTERFACE).
void setVersionInterface(bool present);
// Calls of the operation ("Interface::Method", e.g. "IQarnProject::Save")
// fail with hr after the first `skip` calls, `times` times (-1: always).
void failOperation(const std::string& operation, HRESULT hr, int skip = 0, int times = -1);
// Everything back to normal.
void reset();

}  // namespace Testing
}  // namespace Dravo
