// The window seam as far as the input handlers and the value boxes use it, for a window that
// is only a record and a clipboard that is only a text.
#include <cstdlib>
#include <cstring>

#include "tests/ui/ui_fixture.h"
#include "window/platform.h"

WindowEvents* window_events(FbWindow* window) { return &window->events; }
PresentationRect* window_presentation_rect(FbWindow* window) { return &window->presentation; }
void window_client_size(FbWindow* window, int* width, int* height) {
    *width = window->client_w;
    *height = window->client_h;
}

// The clipboard as one text.
std::string fake_clipboard;

int clipboard_set_text(const char* text, size_t length) {
    fake_clipboard.assign(text ? text : "", length);
    return 0;
}

char* clipboard_get_text() {
    if (fake_clipboard.empty()) return nullptr;
    auto* text = static_cast<char*>(std::malloc(fake_clipboard.size() + 1));
    std::memcpy(text, fake_clipboard.c_str(), fake_clipboard.size() + 1);
    return text;
}
