// Message boxes and file dialogs of the GTK backend. Both are modal for the code that opens
// them (they return when the user answered) but grab nothing, so the main window's events
// still reach its handlers while they are open.
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sys/message.h"
#include "window/dialog_text.h"
#include "window/gtk_internal.h"
#include "window/platform.h"

// Runs a nested main loop until `response` was stored by on_response.
struct ResponseWait {
    // The creator of the struct makes this loop before connecting on_response and unrefs it once
    // the handler is disconnected.
    GMainLoop* loop = nullptr;
    int response = GTK_RESPONSE_NONE;
    // Kept apart from `response` so that an answer arriving before the loop runs is noticed:
    // g_main_loop_quit on a loop that is not running yet would not stop a later g_main_loop_run.
    bool answered = false;
};

// The emitting object is taken as an unused gpointer, so the same handler fits the "response"
// signal of both GtkDialog and GtkNativeDialog. `data` is the opener's ResponseWait.
static void on_response(gpointer, gint response, gpointer data) {
    auto* wait = static_cast<ResponseWait*>(data);
    // The first response wins; a later one must not overwrite it.
    if (wait->answered) return;
    wait->answered = true;
    wait->response = response;
    g_main_loop_quit(wait->loop);
}

// The nested loop runs on the default main context, which is how other windows' events keep being
// dispatched meanwhile.
static void wait_for_response(ResponseWait* wait) {
    if (!wait->answered) g_main_loop_run(wait->loop);
}

// ---- message boxes

struct BoxButton {
    const char* label;
    int response;
};

// Only the first `count` buttons are filled; the others have a null label and must not be added to
// a dialog. Their order is what default_button_index counts by.
struct ButtonSet {
    int count;
    BoxButton buttons[3];
};

// The underscore marks the letter that works as the Alt shortcut.
static constexpr BoxButton ok_button{"_OK", GTK_RESPONSE_OK}, cancel_button{"_Cancel", GTK_RESPONSE_CANCEL},
    yes_button{"_Yes", GTK_RESPONSE_YES}, no_button{"_No", GTK_RESPONSE_NO};

// An unknown value gives a box with OK alone. Changing the order of a set also changes which
// button default_button_index picks.
static ButtonSet button_set(int buttons) {
    switch (buttons) {
    case msg_buttons_yes_no: return {2, {yes_button, no_button}};
    case msg_buttons_ok_cancel: return {2, {ok_button, cancel_button}};
    case msg_buttons_yes_no_cancel: return {3, {yes_button, no_button, cancel_button}};
    default: return {1, {ok_button}};
    }
}

// The default button by position: the choice No is the second button; Cancel is the third
// of Yes/No/Cancel and the second otherwise; anything else the first.
static int default_button_index(int buttons, int default_choice, int count) {
    int index = 0;
    if (default_choice == msg_choice_no) index = 1;
    else if (default_choice == msg_choice_cancel) index = buttons == msg_buttons_yes_no_cancel ? 2 : 1;
    // Falls back to the first button when the set lacks the wanted one: for OK alone (count 1), a
    // default of Cancel gives index 1, which is out of range, so 0 is returned.
    return index < count ? index : 0;
}

static GtkMessageType message_type(int icon) {
    switch (icon) {
    case msg_icon_error: return GTK_MESSAGE_ERROR;
    case msg_icon_warning: return GTK_MESSAGE_WARNING;
    case msg_icon_information: return GTK_MESSAGE_INFO;
    case msg_icon_question: return GTK_MESSAGE_QUESTION;
    default: return GTK_MESSAGE_OTHER;
    }
}

// Closing the box (its close button, Escape) counts as Cancel where there is one, as OK for
// a box with OK alone, and as No for Yes/No.
static int choice_of_response(int response, const ButtonSet& set) {
    switch (response) {
    case GTK_RESPONSE_OK: case GTK_RESPONSE_YES: return msg_choice_ok;
    case GTK_RESPONSE_NO: return msg_choice_no;
    case GTK_RESPONSE_CANCEL: return msg_choice_cancel;
    case GTK_RESPONSE_DELETE_EVENT:
        // For Yes/No the loop finds no Cancel and the first button is Yes, not OK, so the result
        // is msg_choice_no.
        for (int i = 0; i < set.count; i++)
            if (set.buttons[i].response == GTK_RESPONSE_CANCEL) return msg_choice_cancel;
        return set.buttons[0].response == GTK_RESPONSE_OK ? msg_choice_ok : msg_choice_no;
    // Also covers GTK_RESPONSE_NONE, the start value of ResponseWait.
    default: return msg_choice_none;
    }
}

// GTK expects UTF-8, so invalid bytes are replaced rather than passed on. `text` must be
// zero-terminated (length -1); the GLib copy is freed once the string holds its own.
static std::string valid_utf8(const char* text) {
    gchar* valid = g_utf8_make_valid(text, -1);
    std::string result = valid;
    g_free(valid);
    return result;
}

// Must run on the main thread, since it makes GTK calls and runs the loop there. gtk_message_box
// sees to that.
static int show_box(int icon, int buttons, int default_choice, const char* caption, const char* text) {
    ButtonSet set = button_set(buttons);
    std::string message = valid_utf8(text);
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), message_type(icon),
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), valid_utf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    GtkWidget* default_button = nullptr;
    int default_index = default_button_index(buttons, default_choice, set.count);
    for (int i = 0; i < set.count; i++) {
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), set.buttons[i].label, set.buttons[i].response);
        if (i == default_index) default_button = button;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), set.buttons[default_index].response);
    // A widget can become its window's default only after it is marked as able to, so this comes
    // before the grab.
    gtk_widget_set_can_default(default_button, TRUE);
    gtk_widget_grab_default(default_button);

    ResponseWait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);
    // Connected before the dialog is shown, so no answer can be missed.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), &wait);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(default_button);   // Enter answers with the default button
    gtk_window_present(GTK_WINDOW(dialog));
    wait_for_response(&wait);
    // `wait` lives on this stack frame, so the handler holding its address is removed before the
    // dialog is destroyed.
    g_signal_handlers_disconnect_by_data(dialog, &wait);
    gtk_widget_destroy(dialog);
    gdk_display_flush(gdk_display_get_default());   // gone at once, not at the next frame
    g_main_loop_unref(wait.loop);
    return choice_of_response(wait.response, set);
}

// A box asked for by a worker thread, shown by the main thread.
struct BoxRequest {
    // The request lives on the worker's stack and borrows its caption and text. Both stay valid
    // because the worker blocks until `done` is set.
    int icon, buttons, default_choice;
    const char* caption;
    const char* text;
    int choice = msg_choice_none;
    // `choice` and `done` are written and read under `lock`.
    bool done = false;
    std::mutex lock;
    std::condition_variable answered;
};

static gboolean show_requested_box(gpointer data) {
    auto* request = static_cast<BoxRequest*>(data);
    // The box runs without the lock held; the lock is taken just to store the answer.
    int choice = show_box(request->icon, request->buttons, request->default_choice, request->caption, request->text);
    std::lock_guard<std::mutex> guard(request->lock);
    request->choice = choice;
    request->done = true;
    // Notifying under the lock keeps the worker from returning, and so ending the request's life,
    // before notify_one has finished.
    request->answered.notify_one();
    // Runs once: a second call would use a request that no longer exists.
    return G_SOURCE_REMOVE;
}

int gtk_message_box(int icon, int buttons, int default_choice, const char* caption, const char* text) {
    if (!gtk_backend_ready()) return msg_choice_none;
    // The main thread shows the box directly. Queueing it and waiting would block the very thread
    // that has to run the idle callback.
    if (gtk_on_main_thread()) return show_box(icon, buttons, default_choice, caption, text);
    BoxRequest request{icon, buttons, default_choice, caption, text};
    g_idle_add(show_requested_box, &request);
    std::unique_lock<std::mutex> guard(request.lock);
    // Testing `done` covers both a wake-up without an answer and an answer stored before the wait
    // began.
    request.answered.wait(guard, [&] { return request.done; });
    return request.choice;
}

// ---- file dialogs

DialogResult file_dialog(const char* filter, int mode, char** result) {
    if (result) *result = nullptr;
    if (!result || !gtk_backend_ready() || !gtk_on_main_thread()) return dialog_cancelled;

    bool save = mode == dialog_save, many = mode == dialog_open_many, folder = mode == dialog_folder;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        save ? "Save As" : many ? "Open Files" : folder ? "Choose Folder" : "Open", nullptr,
        save     ? GTK_FILE_CHOOSER_ACTION_SAVE
        : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                 : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : folder ? "_Select" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, many);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    bool first = true;
    for (const FileFilter& entry : parse_file_filters(folder ? nullptr : filter)) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, entry.name.c_str());
        for (const std::string& pattern : entry.patterns) gtk_file_filter_add_pattern(file_filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);
        if (first) gtk_file_chooser_set_filter(chooser, file_filter);
        first = false;
    }

    ResponseWait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(native, "response", G_CALLBACK(on_response), &wait);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    wait_for_response(&wait);
    g_signal_handlers_disconnect_by_data(native, &wait);
    g_main_loop_unref(wait.loop);

    std::vector<std::string> paths;
    if (wait.response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = names; item; item = item->next) paths.emplace_back(static_cast<const char*>(item->data));
        g_slist_free_full(names, g_free);
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    gdk_display_flush(gdk_display_get_default());   // gone at once, not at the next frame
    if (paths.empty()) return dialog_cancelled;
    if (!many) paths.resize(1);

    std::string text = file_dialog_result(paths);
    char* copy = static_cast<char*>(std::malloc(text.size()));
    if (!copy) return dialog_out_of_memory;
    std::memcpy(copy, text.data(), text.size());
    *result = copy;
    return dialog_chosen;
}
