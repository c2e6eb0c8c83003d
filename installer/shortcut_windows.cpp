#include "installer/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "common/winstr.h"

namespace {
// A failure of the Shell's object as the system's error code, so that its message reads as the
// file functions' do: a Windows error wrapped in an HRESULT is unwrapped.
std::error_code fromResult(HRESULT hr) {
    const auto value = static_cast<unsigned long>(hr);
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return {static_cast<int>(HRESULT_CODE(hr)), std::system_category()};
    return {static_cast<int>(value), std::system_category()};
}

template <typename T>
struct comRef {
    T* p = nullptr;
    ~comRef() {
        if (p) p->Release();
    }
};

HRESULT save(const shortcut& s) {
    const auto link = widen(s.link), target = widen(s.target), dir = widen(s.workDir), icon = widen(s.icon),
               description = widen(s.description);
    if (!link || !target || !dir || !icon || !description) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    comRef<IShellLinkW> shell;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shell.p));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = shell.p->SetPath(target->c_str()))) return hr;
    if (FAILED(hr = shell.p->SetWorkingDirectory(dir->c_str()))) return hr;
    if (FAILED(hr = shell.p->SetIconLocation(icon->c_str(), 0))) return hr;
    if (FAILED(hr = shell.p->SetDescription(description->c_str()))) return hr;
    comRef<IPersistFile> file;
    if (FAILED(hr = shell.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) return hr;
    // fRemember TRUE: the object takes the file's name, as a save through the Shell does.
    return file.p->Save(link->c_str(), TRUE);
}
}  // namespace

std::error_code makeShortcut(const shortcut& s) {
    // The link object is apartment-threaded; a thread that already joined another apartment can
    // still create it in-process.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HRESULT hr = save(s);
    if (SUCCEEDED(init)) CoUninitialize();
    return SUCCEEDED(hr) ? std::error_code() : fromResult(hr);
}
