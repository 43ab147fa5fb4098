// The calling thread's last error description.
#include "com_support.h"

namespace Dravo {

namespace {

class ErrorInfo final : public ComObject<IErrorInfo> {
public:
    explicit ErrorInfo(BStr description) : description_(std::move(description)) {}
    HRESULT GetDescription(BStr* description) override {
        if (!description) return E_POINTER;
        *description = description_;
        return S_OK;
    }

private:
    BStr description_;
};

thread_local ComPtr<IErrorInfo> t_lastError;

}  // namespace

HRESULT reportFailure(const char* operation, HRESULT hr, const std::string& message) {
    // Clearing when descriptions are off keeps an older one from being read
    // as this failure's.
    t_lastError.Reset();
    if (errorInfoEnabled()) {
        try {
            t_lastError = new ErrorInfo(BStr::fromUtf8(std::string(operation) + ": " + message));
        } catch (const std::bad_alloc&) {
        }
    }
    return hr;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    if (!t_lastError) return S_FALSE;
    *info = t_lastError.Detach();
    return S_OK;
}

}  // namespace Dravo
