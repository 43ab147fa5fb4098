// The project object (ProgID "Qarn.QarnProject") and its territories.
#pragma once

#include <memory>

#include "project_state.h"

namespace Dravo {

ComPtr<IUnknown> createProjectObject();

// Test switches the project reads (testing.cpp).
int32_t reportedVersion();
bool versionInterfacePresent();

}  // namespace Dravo
