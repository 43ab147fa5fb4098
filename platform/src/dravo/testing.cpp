/*
 * Keeps process-wide test switches in one Switches object made on first use: whether error info is
 * given, which interface version is reported, whether the version interface exists, and failures
 * to inject per operation name. Tests set them through Testing, and reset restores every default
 * and clears g_failuresInjected.
 */
#include "dravo/testing.h"

#include <map>

#include "com_support.h"
#include "project.h"

namespace Dravo {

namespace {

struct Failure {
    HRESULT hr;
    int skip;
    int times;
};

struct Switches {
    bool errorInfo = true;
    int32_t version = DRAVO_INTERFACE_VERSION;
    bool versionInterface = true;
    std::map<std::string, Failure> failures;
};

Switches& switches() {
    // Allocated once and never deleted, so the object outlives static destruction.
    static auto* s = new Switches;
    return *s;
}

}  // namespace

bool g_failuresInjected = false;

bool errorInfoEnabled() { return switches().errorInfo; }
int32_t reportedVersion() { return switches().version; }
bool versionInterfacePresent() { return switches().versionInterface; }

bool injectedFailure(const char* operation, HRESULT* hr) {
    auto it = switches().failures.find(operation);
    if (it == switches().failures.end()) return false;
    Failure& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    // After the skips run out, a negative times fails every call, zero fails none, and a positive
    // one counts down to zero.
    if (f.times == 0) return false;
    if (f.times > 0) --f.times;
    *hr = f.hr;
    return true;
}

namespace Testing {

void setErrorInfo(bool enabled) { switches().errorInfo = enabled; }
void setVersion(int32_t version) { switches().version = version; }
void setVersionInterface(bool present) { switches().versionInterface = present; }

void failOperation(const std::string& operation, HRESULT hr, int skip, int times) {
    switches().failures[operation] = Failure{hr, skip, times};
    g_failuresInjected = true;
}

void reset() {
    switches() = Switches();
    g_failuresInjected = false;
}

}  // namespace Testing
}  // namespace Dravo
