/*
 * Builds a GTK window from a pane's rows and runs it until the user closes it. Each row's widget
 * is filled from the pane's current value, and its signal handlers receive a Binding that leads
 * back to the pane and row for writing. WindowState owns those bindings and the main loop, so it
 * has to outlive the window. Closing by key or button ends in one handler, which commits the
 * entries and quits the loop; only then is the window destroyed.
 */
#include "SettingsWindow.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace settings {

namespace {

using preferences::PreferenceValue;
using preferences::PSSpecifier;

// What a signal handler needs to write one row. The pane is borrowed and must outlive the window;
// the row is shared.
struct Binding {
    const SettingsPane* pane;
    std::shared_ptr<PSSpecifier> row;
    // A text entry's; null for other rows.
    GtkWidget* entry = nullptr;
};

// Keeps the bindings alive as long as the window.
struct WindowState {
    // Held by pointer because GTK keeps the raw address of each Binding: when the vector grows,
    // the pointers move but the bindings stay where they are.
    std::vector<std::unique_ptr<Binding>> bindings;
    GMainLoop* loop = nullptr;
};

Binding* bind(WindowState& state,
              const SettingsPane& pane,
              const std::shared_ptr<PSSpecifier>& row) {
    state.bindings.push_back(std::make_unique<Binding>(Binding{&pane, row}));
    return state.bindings.back().get();
}

void switched(GObject* toggle, GParamSpec*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    binding->pane->setValue(*binding->row,
                            PreferenceValue{gtk_switch_get_active(GTK_SWITCH(toggle)) == TRUE});
}

// Shows whether the entry's text is one the row can hold, as it is typed;
// nothing is written until the text is committed.
void edited(GtkEditable* entry, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    std::string why;
    // Only the success of the conversion matters here; the value itself is dropped. A good text
    // also clears the mark and tooltip that an earlier bad one left.
    if (binding->row->valueFromText(gtk_editable_get_text(entry), why)) {
        gtk_widget_remove_css_class(GTK_WIDGET(entry), "error");
        gtk_widget_set_tooltip_text(GTK_WIDGET(entry), nullptr);
    } else {
        gtk_widget_add_css_class(GTK_WIDGET(entry), "error");
        gtk_widget_set_tooltip_text(GTK_WIDGET(entry), why.c_str());
    }
}

// Writes the entry's value when the row can hold it and it differs from
// what is stored: a half-typed number is never saved, and an invalid text
// saves nothing (it stays marked).
void commit(const Binding& binding) {
    std::string why;
    const auto value =
        binding.row->valueFromText(gtk_editable_get_text(GTK_EDITABLE(binding.entry)), why);
    // With nothing stored, currentValue gives the default, so leaving an untouched entry does not
    // write that default into the domain. The comparison includes the type: the number 30 and the
    // text "30" differ.
    if (!value || binding.pane->currentValue(*binding.row) == value)
        return;
    binding.pane->setValue(*binding.row, *value);
}

void activated(GtkEntry*, gpointer data) {
    commit(*static_cast<Binding*>(data));
}

void focusLeft(GtkEventControllerFocus*, gpointer data) {
    commit(*static_cast<Binding*>(data));
}

// What the close button, Escape and Ctrl+W lead to: every entry's text is
// committed, then the loop ends; GTK is told to leave the window, which
// the program destroys once, after the loop.
// Handled here, so GTK's own destruction at close never frees the window
// under its owner.
gboolean closeRequested(GtkWindow*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    // Closing by key does not first take the focus from an entry, so a text typed there may not
    // have been committed yet. Entries already committed compare equal and are not written again.
    for (const auto& binding : state->bindings)
        if (binding->entry)
            commit(*binding);
    g_main_loop_quit(state->loop);
    return TRUE;
}

void chosen(GObject* dropDown, GParamSpec*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    const guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(dropDown));
    // The position in the drop-down is the index into validValues, so titles and values must run
    // in the same order: with values 1 and 15, picking the second title gives index 1 and stores
    // 15. The bound also rejects GTK_INVALID_LIST_POSITION, which stands for no selection.
    if (index < binding->row->validValues.size())
        binding->pane->setValue(*binding->row, PreferenceValue{binding->row->validValues[index]});
}

// Makes the line for one row: the label, then the control its kind needs. Each control gets its
// starting value before its change signal is connected; the other way round, merely opening the
// window would run the handlers and could write values.
GtkWidget* rowWidget(WindowState& state,
                     const SettingsPane& pane,
                     const std::shared_ptr<PSSpecifier>& row) {
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* label = gtk_label_new(row->label.c_str());
    gtk_widget_set_hexpand(label, TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_append(GTK_BOX(line), label);
    const auto current = pane.currentValue(*row);
    Binding* binding = bind(state, pane, row);
    switch (row->kind) {
        case PSSpecifier::Kind::Switch: {
            GtkWidget* toggle = gtk_switch_new();
            gtk_widget_set_name(toggle, row->key.c_str());
            // A row with neither a stored value nor a default starts switched off.
            gtk_switch_set_active(GTK_SWITCH(toggle), current && row->textOf(*current) == "on");
            g_signal_connect(toggle, "notify::active", G_CALLBACK(switched), binding);
            gtk_box_append(GTK_BOX(line), toggle);
            break;
        }
        case PSSpecifier::Kind::EditText: {
            GtkWidget* entry = gtk_entry_new();
            gtk_widget_set_name(entry, row->key.c_str());
            gtk_editable_set_width_chars(GTK_EDITABLE(entry), 8);
            if (row->numeric)
                gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_DIGITS);
            if (current)
                gtk_editable_set_text(GTK_EDITABLE(entry), row->textOf(*current).c_str());
            // Marks this binding as a text entry, which is how closeRequested finds the texts to
            // commit.
            binding->entry = entry;
            g_signal_connect(entry, "changed", G_CALLBACK(edited), binding);
            g_signal_connect(entry, "activate", G_CALLBACK(activated), binding);
            GtkEventController* focus = gtk_event_controller_focus_new();
            g_signal_connect(focus, "leave", G_CALLBACK(focusLeft), binding);
            // The entry takes ownership of the controller, so it is not released here.
            gtk_widget_add_controller(entry, focus);
            gtk_box_append(GTK_BOX(line), entry);
            break;
        }
        case PSSpecifier::Kind::List: {
            std::vector<const char*> titles;
            for (const auto& title : row->validTitles)
                titles.push_back(title.c_str());
            // GTK finds the end of the array by this null. It copies the strings, so the vector
            // may go once the drop-down is made.
            titles.push_back(nullptr);
            GtkWidget* dropDown = gtk_drop_down_new_from_strings(titles.data());
            gtk_widget_set_name(dropDown, row->key.c_str());
            if (current)
                for (std::size_t i = 0; i < row->validValues.size(); ++i)
                    if (row->textOf(*current) == row->textOf(PreferenceValue{row->validValues[i]}))
                        gtk_drop_down_set_selected(GTK_DROP_DOWN(dropDown), static_cast<guint>(i));
            g_signal_connect(dropDown, "notify::selected", G_CALLBACK(chosen), binding);
            gtk_box_append(GTK_BOX(line), dropDown);
            break;
        }
        // Static rows show only their label; groups are handled by the caller and do not reach
        // this switch.
        default:
            break;
    }
    return line;
}

void addFooter(GtkWidget* column, const std::string& text) {
    if (text.empty())
        return;
    GtkWidget* footer = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(footer), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(footer), 46);
    gtk_label_set_xalign(GTK_LABEL(footer), 0);
    gtk_widget_add_css_class(footer, "dim-label");
    gtk_widget_set_margin_bottom(footer, 10);
    gtk_box_append(GTK_BOX(column), footer);
}

gboolean keyPressed(GtkEventControllerKey*,
                    guint keyval,
                    guint,
                    GdkModifierType state,
                    gpointer window) {
    // FALSE lets the key travel on to the focused widget, so ordinary typing still works.
    if (!closesWindow(keyval, state))
        return FALSE;
    gtk_window_close(GTK_WINDOW(window));
    return TRUE;
}

}  // namespace

bool closesWindow(unsigned keyval, unsigned modifiers) {
    // Drops Caps Lock, Num Lock and pointer button bits, which would otherwise defeat the exact
    // comparisons below. Ctrl+W with Caps Lock on arrives as W with only Control held and closes
    // the window; Ctrl+Shift+W keeps two bits and does not.
    const unsigned held =
        modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
    if (keyval == GDK_KEY_Escape)
        return held == 0;
    return (keyval == GDK_KEY_w || keyval == GDK_KEY_W) && held == GDK_CONTROL_MASK;
}

int runSettingsWindow(const SettingsPane& pane) {
    WindowState state;
    state.loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window),
                         pane.title().empty() ? "Settings" : pane.title().c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 380, -1);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(column, 16);
    gtk_widget_set_margin_end(column, 16);
    gtk_widget_set_margin_top(column, 12);
    gtk_widget_set_margin_bottom(column, 12);

    // A group's footer belongs beneath its rows, so it waits here until the next header or the end
    // of the list. For group A, two rows, group B, A's footer is added after the second row, just
    // before B's header.
    std::string pendingFooter;
    for (const auto& row : pane.rows()) {
        if (row->kind == PSSpecifier::Kind::Group) {
            addFooter(column, pendingFooter);
            pendingFooter = row->footerText;
            GtkWidget* header = gtk_label_new(nullptr);
            // Escaping keeps a label such as "Calls & Data" valid markup; g_markup_printf_escaped
            // returns a new string that has to be freed.
            char* markup = g_markup_printf_escaped("<b>%s</b>", row->label.c_str());
            gtk_label_set_markup(GTK_LABEL(header), markup);
            g_free(markup);
            gtk_label_set_xalign(GTK_LABEL(header), 0);
            gtk_widget_set_margin_top(header, 6);
            gtk_box_append(GTK_BOX(column), header);
            continue;
        }
        gtk_box_append(GTK_BOX(column), rowWidget(state, pane, row));
    }
    // No header follows the last group, so its footer is added here.
    addFooter(column, pendingFooter);
    gtk_window_set_child(GTK_WINDOW(window), column);
    g_signal_connect(window, "close-request", G_CALLBACK(closeRequested), &state);
    // Ctrl+W and Escape close the window, as in every other settings dialog.
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the window sees the key before the focused widget can use it up.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(keyPressed), window);
    gtk_widget_add_controller(window, keys);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(state.loop);
    // The window still exists here, because closeRequested stopped GTK from destroying it. It must
    // go before state does, since its handlers point into the bindings and may still run while it
    // is taken down.
    gtk_window_destroy(GTK_WINDOW(window));
    g_main_loop_unref(state.loop);
    return 0;
}

}  // namespace settings
