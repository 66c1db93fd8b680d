// The window seam as far as the input handlers use it, for a window that is only a record.
#include "tests/ui/ui_fixture.h"

WindowEvents* window_events(FbWindow* window) { return &window->events; }
PresentationRect* window_presentation_rect(FbWindow* window) { return &window->presentation; }
void window_client_size(FbWindow* window, int* width, int* height) {
    *width = window->client_w;
    *height = window->client_h;
}
