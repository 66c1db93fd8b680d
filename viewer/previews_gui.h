// The texture previews: the sidebar and the nine previews of the main screen's left pane.
#pragma once

// Places and draws the views inside the sidebar pane (begun by the caller); the top bar is
// drawn over the pane's top rows afterwards.
void previews();
