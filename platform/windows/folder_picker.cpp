// The system's folder picker (the common item dialog, IFileOpenDialog with
// FOS_PICKFOLDERS), shown by a process of its own: this program started
// again with PICK_FOLDER_OPTION. The dialog loads user32 and the shell's
// libraries, and a console program that loads user32 no longer gets the
// console's log-off and shut-down events; so only the picker's process
// loads them, and COM itself (ole32) is loaded at run time, so that the
// program imports from KERNEL32 and msvcrt alone.
#include "process.h"

#include <string>

#include <shobjidl.h>
#include <windows.h>

#include "file_names.h"

namespace {

// {DC1C5A9C-E88A-4DDE-A5A1-60F82A20AEF7} and {D57C7288-D4AD-4768-BE02-9D969532D960}.
constexpr CLSID FILE_OPEN_DIALOG = {
    0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
constexpr IID FILE_OPEN_DIALOG_IID = {
    0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};

// The functions of ole32 the dialog needs, found at run time.
struct com_library {
    HMODULE module = nullptr;
    HRESULT(WINAPI* initialize)(LPVOID, DWORD) = nullptr;
    HRESULT(WINAPI* create)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*) = nullptr;
    void(WINAPI* free_memory)(LPVOID) = nullptr;
    void(WINAPI* uninitialize)() = nullptr;
};

template <typename F>
bool find(HMODULE module, const char* name, F& f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f != nullptr;
}

bool load(com_library& com)
{
    com.module = LoadLibraryW(L"ole32.dll");
    return com.module != nullptr && find(com.module, "CoInitializeEx", com.initialize) &&
           find(com.module, "CoCreateInstance", com.create) &&
           find(com.module, "CoTaskMemFree", com.free_memory) &&
           find(com.module, "CoUninitialize", com.uninitialize);
}

// The dialog, shown until the player chooses a folder or cancels.
bool show_dialog(const com_library& com, std::wstring& chosen)
{
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(com.create(FILE_OPEN_DIALOG, nullptr, CLSCTX_INPROC_SERVER, FILE_OPEN_DIALOG_IID,
                          reinterpret_cast<void**>(&dialog))))
        return false;
    FILEOPENDIALOGOPTIONS options = 0;
    bool ok = SUCCEEDED(dialog->GetOptions(&options)) &&
              SUCCEEDED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM |
                                           FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR)) &&
              SUCCEEDED(dialog->SetTitle(L"WINGDESK: choose the Falcon 3 folder, where SQUAD0.SQF lies")) &&
              SUCCEEDED(dialog->Show(nullptr));
    IShellItem* item = nullptr;
    ok = ok && SUCCEEDED(dialog->GetResult(&item));
    PWSTR path = nullptr;
    ok = ok && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path));
    if (ok)
        chosen = path;
    if (path != nullptr)
        com.free_memory(path);
    if (item != nullptr)
        item->Release();
    dialog->Release();
    return ok && !chosen.empty();
}

} // namespace

int pick_folder_run()
{
    com_library com;
    if (!load(com))
        return 1;
    std::wstring chosen;
    const bool initialized =
        SUCCEEDED(com.initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    const bool picked = initialized && show_dialog(com, chosen);
    if (initialized)
        com.uninitialize();
    return picked && write_bytes(stdout, win32_utf8(chosen.c_str())) ? 0 : 1;
}

bool pick_folder(std::string& folder)
{
    wchar_t self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE from_picker = nullptr, to_parent = nullptr;
    if (!CreatePipe(&from_picker, &to_parent, &inherit, 0))
        return false;
    SetHandleInformation(from_picker, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" " + win32_wide(PICK_FOLDER_OPTION);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = to_parent;
    PROCESS_INFORMATION picker = {};
    const BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &start, &picker);
    CloseHandle(to_parent);
    std::string out;
    if (started) {
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(from_picker, buf, sizeof buf, &got, nullptr) && got > 0)
            out.append(buf, got);
        WaitForSingleObject(picker.hProcess, INFINITE);
        DWORD status = 1;
        GetExitCodeProcess(picker.hProcess, &status);
        CloseHandle(picker.hThread);
        CloseHandle(picker.hProcess);
        if (status != 0)
            out.clear();
    }
    CloseHandle(from_picker);
    folder = out;
    return !folder.empty();
}
