// The Win32 common file dialogs (file_dialog, window/platform.h) and the message_box backend
// (MessageBoxW), both modal and without an owner window.
#include <windows.h>
#include <commdlg.h>
#include <shobjidl.h>

#include <cstdlib>
#include <cwchar>

#include "sys/message.h"
#include "sys/utf16.h"
#include "window/dialog_text.h"
#include "window/platform.h"
#include "window/win32_internal.h"

// ---- message boxes

namespace {

struct IconFlag { int icon; UINT flag; };
constexpr IconFlag icon_flags[] = {
    {msg_icon_error, MB_ICONERROR}, {msg_icon_warning, MB_ICONWARNING},
    {msg_icon_information, MB_ICONINFORMATION}, {msg_icon_question, MB_ICONQUESTION},
};

struct ButtonFlag { int buttons; UINT flag; };
constexpr ButtonFlag button_flags[] = {
    {msg_buttons_yes_no, MB_YESNO}, {msg_buttons_ok_cancel, MB_OKCANCEL}, {msg_buttons_yes_no_cancel, MB_YESNOCANCEL},
};

struct ResultChoice { int result; int choice; };
constexpr ResultChoice result_choices[] = {
    {IDOK, msg_choice_ok}, {IDYES, msg_choice_ok}, {IDNO, msg_choice_no}, {IDCANCEL, msg_choice_cancel},
};

}  // namespace

UINT message_box_flags(int icon, int buttons, int default_choice) {
    UINT flags = MB_OK;
    for (IconFlag entry : icon_flags)
        if (entry.icon == icon) flags |= entry.flag;
    for (ButtonFlag entry : button_flags)
        if (entry.buttons == buttons) flags |= entry.flag;
    if (default_choice == msg_choice_no) flags |= MB_DEFBUTTON2;
    // Cancel is the third button of Yes/No/Cancel and the second everywhere else.
    if (default_choice == msg_choice_cancel) flags |= buttons == msg_buttons_yes_no_cancel ? MB_DEFBUTTON3 : MB_DEFBUTTON2;
    return flags;
}

int message_box_choice(int result) {
    for (ResultChoice entry : result_choices)
        if (entry.result == result) return entry.choice;
    return msg_choice_none;
}

int win32_message_box(int icon, int buttons, int default_choice, const char* caption, const char* text) {
    wchar_t* wide_caption = utf8_to_utf16(caption);
    wchar_t* wide_text = utf8_to_utf16(text);
    int choice = msg_choice_none;
    if (wide_caption && wide_text)
        choice = message_box_choice(MessageBoxW(nullptr, wide_text, wide_caption, message_box_flags(icon, buttons, default_choice)));
    std::free(wide_caption);
    std::free(wide_text);
    return choice;
}

// ---- file dialogs

std::string dialog_filter_list(const char* filter) {
    std::string list;
    for (const FileFilter& entry : parse_file_filters(filter)) {
        for (int copy = 0; copy < 2; copy++) {   // description, then pattern
            list += entry.name;
            list.push_back('\0');
        }
    }
    if (!list.empty()) list.push_back('\0');
    return list;
}

DWORD file_dialog_flags(int mode) {
    // The save dialog leaves out OFN_FILEMUSTEXIST: it is there to name new files.
    constexpr DWORD common = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (mode == dialog_save) return common | OFN_OVERWRITEPROMPT;
    if (mode == dialog_open_many) return common | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT;
    return common | OFN_FILEMUSTEXIST;
}

// Room for the chosen paths, in UTF-16 units: enough for a long list of files chosen at once
// in the multi-select dialog (a selection that does not fit fails like a cancel).
static constexpr DWORD dialog_buffer_units = 32768;

// The folder dialog: the shell's file dialog in its folder-picking mode.
static DialogResult folder_dialog(char** result) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    IFileOpenDialog* dialog = nullptr;
    DialogResult outcome = dialog_cancelled;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&dialog)))) {
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        IShellItem* item = nullptr;
        wchar_t* path = nullptr;
        if (SUCCEEDED(dialog->Show(nullptr)) && SUCCEEDED(dialog->GetResult(&item)) &&
            SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            // The path with its zero, and the one more zero the conversion adds: the empty
            // string that ends the result text.
            char* text = utf16_to_utf8_length(path, std::wcslen(path) + 1);
            outcome = text ? dialog_chosen : dialog_out_of_memory;
            if (result)
                *result = text;
            else
                std::free(text);
            CoTaskMemFree(path);
        }
        if (item) item->Release();
        dialog->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return outcome;
}

DialogResult file_dialog(const char* filter, int mode, char** result) {
    if (result) *result = nullptr;
    if (mode == dialog_folder) return folder_dialog(result);
    wchar_t* filters = nullptr;
    std::string list = dialog_filter_list(filter);
    if (!list.empty()) {
        // The list ends with two zeros; the conversion adds the one after its length.
        filters = utf8_to_utf16_length(list.data(), list.size() - 1);
        if (!filters) return dialog_out_of_memory;
    }
    auto* buffer = static_cast<wchar_t*>(std::calloc(dialog_buffer_units, sizeof(wchar_t)));
    if (!buffer) {
        std::free(filters);
        return dialog_out_of_memory;
    }
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.lpstrFilter = filters;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = dialog_buffer_units;
    dialog.Flags = file_dialog_flags(mode);
    BOOL chosen = mode == dialog_save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    std::free(filters);
    if (!chosen) {
        std::free(buffer);
        return dialog_cancelled;
    }
    // The strings up to and including the first empty one.
    size_t units = 0;
    while (units + 1 < dialog_buffer_units && !(buffer[units] == 0 && (units == 0 || buffer[units - 1] == 0))) units++;
    if (units == 0) {
        std::free(buffer);
        return dialog_cancelled;
    }
    // buffer[units] is the empty string's zero; the conversion adds one more after it, which
    // the result text does not need but does no harm.
    char* text = utf16_to_utf8_length(buffer, units + 1);
    std::free(buffer);
    if (!text) return dialog_out_of_memory;
    if (result)
        *result = text;
    else
        std::free(text);
    return dialog_chosen;
}
