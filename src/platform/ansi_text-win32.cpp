#include "platform/ansi_text-win32.h"

#include <windows.h>

#include <cstring>

namespace tess {

std::wstring WideVariable(const std::wstring& name, bool* set) {
    std::wstring value(512, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD size =
            GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (set != nullptr) *set = size > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        if (size < value.size()) {
            value.resize(size);
            return value;
        }
        value.resize(size);  // the size needed, with its NUL
    }
}

std::string AnsiText(std::wstring_view text) {
    if (text.empty()) return {};
    std::wstring checked(text);
    const UINT page = GetACP();
    // UTF-8 (and UTF-7) carry every character but a lone surrogate, and take neither the
    // no-best-fit flag nor a default character: the lone surrogate is made "?" here.
    const bool utf = page == CP_UTF8 || page == CP_UTF7;
    if (utf) {
        for (std::size_t i = 0; i < checked.size(); ++i) {
            const wchar_t c = checked[i];
            const bool high = c >= 0xD800 && c <= 0xDBFF;
            const bool low = c >= 0xDC00 && c <= 0xDFFF;
            if (high && i + 1 < checked.size() && checked[i + 1] >= 0xDC00 &&
                checked[i + 1] <= 0xDFFF) {
                ++i;
            } else if (high || low) {
                checked[i] = L'?';
            }
        }
    }
    const int size = static_cast<int>(checked.size());
    const DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = utf ? nullptr : "?";
    const int bytes =
        WideCharToMultiByte(page, flags, checked.data(), size, nullptr, 0, fallback, nullptr);
    if (bytes <= 0) return std::string(checked.size(), '?');
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(page, flags, checked.data(), size, out.data(), bytes, fallback, nullptr);
    return out;
}

std::string HostVariable(const char* name, bool* set) {
    // The tool's variable names are ASCII.
    return AnsiText(WideVariable(std::wstring(name, name + std::strlen(name)), set));
}

}  // namespace tess
